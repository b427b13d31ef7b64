#include "mp4_recorder.h"

#include "h264_picture_size.h"
#include "recorder_error.h"
#include "runner/video/h264_nal_types.h"

#include <QLoggingCategory>

#include <system_error>

namespace palimo::runner {

Q_LOGGING_CATEGORY(lcRecorder, "palimo.recorder")

namespace {

engine::Value event(const char *name, engine::ValueMap fields = {})
{
    fields.emplace("event", engine::Value(name));
    return engine::Value(std::move(fields));
}

std::string dropsText(const RecordingDrops &drops)
{
    return "dropped while the writer was behind: " + std::to_string(drops.videoAccessUnits) + " video access units, " +
           std::to_string(drops.audioFrames) + " audio frames";
}
} // namespace

Mp4Recorder::Mp4Recorder(Emit emit, std::shared_ptr<RecordingBacklog> backlog, RecordingFileOpener openFile)
    : _emit(std::move(emit)), _backlog(std::move(backlog)), _openFile(std::move(openFile))
{
    if (!_openFile)
        _openFile = [](const std::filesystem::path &requested) { return std::make_unique<RecordingFile>(requested); };
}

void Mp4Recorder::startRecording(const std::string &path)
{
    _reset(true);
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
    _outputPath = (error ? std::filesystem::path(path) : absolute).lexically_normal();
    _requested = true;
    _emit(event("waitingForKeyframe", {{"path", engine::Value(path)}}));
}

void Mp4Recorder::_reset(bool deleteIncomplete)
{
    // Only a file this recorder created is ever deleted: before a key frame
    // there is none, and the requested path may name someone else's file.
    if (_writer) {
        _writer->cancel();
        if (deleteIncomplete)
            _writer->removeFile();
    }
    _writer.reset();
    _outputPath.reset();
    _requested = false;
    _started = false;
    _timeline.reset();
    _latestUs = 0;
    _keySps.clear();
    _keyPps.clear();
    _awaitingKeyFrame = false;
    _skippedVideo = 0;
    _drops = {};
}

void Mp4Recorder::appendVideo(std::span<const std::uint8_t> annexB, std::int64_t ptsUs, bool keyFrame,
                              Clock::time_point arrival)
{
    if (!_requested)
        return;
    std::vector<NalUnit> units = H264NalParser::splitAnnexB(annexB);
    _rememberParameterSets(units);
    if (!_started) {
        if (!keyFrame || !_sps || !_pps || !_outputPath)
            return;
        try {
            _startWriter(annexB, ptsUs);
        } catch (const RecorderError &failure) {
            qCWarning(lcRecorder, "Recording failed to start: %s; %s", failure.what(), dropsText(_drops).c_str());
            _emit(event("error", {{"message", engine::Value(failure.what())}}));
            _reset(true);
            return;
        }
    }
    if (!_writer)
        return;
    std::erase_if(units, [](const NalUnit &unit) {
        const int type = H264NalParser::unitType(unit);
        return type == kNalSequenceParameterSet || type == kNalPictureParameterSet || type == kNalAccessUnitDelimiter;
    });
    if (units.empty())
        return;

    const RecordingTimeline::Placement placement = _timeline->place(RecordingTimeline::Track::video, ptsUs, arrival);
    if (placement.newStream)
        qCInfo(lcRecorder,
               "Recording: the phone's stream started again (time %lld us); it goes on after the file's "
               "latest picture",
               static_cast<long long>(ptsUs));
    // Pictures after a new start or new parameter sets refer to nothing in
    // the file until a key frame.
    const bool newSets = *_sps != _keySps || *_pps != _keyPps;
    if (placement.newStream || newSets)
        _awaitingKeyFrame = true;
    if (_awaitingKeyFrame && !keyFrame) {
        ++_skippedVideo;
        return;
    }
    if (!placement.fileUs)
        return;
    if (keyFrame)
        units.insert(units.begin(), {*_sps, *_pps});
    const std::vector<std::uint8_t> sample = H264NalParser::avccAccessUnit(units);
    if (!_writer->writeVideo(sample, *placement.fileUs, keyFrame))
        return;
    _timeline->written(RecordingTimeline::Track::video, *placement.fileUs);
    if (_awaitingKeyFrame && _skippedVideo > 0)
        qCInfo(lcRecorder, "Recording goes on at a key frame; %llu video access units before it were left out",
               static_cast<unsigned long long>(_skippedVideo));
    _awaitingKeyFrame = false;
    _skippedVideo = 0;
    if (newSets) {
        _keySps = *_sps;
        _keyPps = *_pps;
        _logParameterSetChange(annexB);
    }
    _latestUs = std::max(_latestUs, *placement.fileUs);
    _publishProgress();
}

void Mp4Recorder::takeBacklogNotes(const RecordingBacklog::Entry &entry)
{
    noteDrops(entry.dropsBefore);
    if (_requested)
        _rememberParameterSets(entry.parameterSets);
}

void Mp4Recorder::noteDrops(const RecordingDrops &drops)
{
    _drops.videoAccessUnits += drops.videoAccessUnits;
    _drops.audioFrames += drops.audioFrames;
    // A gap of our own making is no new stream.
    if (_timeline && drops.videoAccessUnits > 0)
        _timeline->followsDrops(RecordingTimeline::Track::video);
    if (_timeline && drops.audioFrames > 0)
        _timeline->followsDrops(RecordingTimeline::Track::audio);
}

void Mp4Recorder::_rememberParameterSets(const std::vector<NalUnit> &units)
{
    for (const NalUnit &unit : units) {
        const int type = H264NalParser::unitType(unit);
        if (type == kNalSequenceParameterSet)
            _sps = unit;
        else if (type == kNalPictureParameterSet)
            _pps = unit;
    }
}

void Mp4Recorder::_logParameterSetChange(std::span<const std::uint8_t> annexB) const
{
    const std::string path = _writer->path().string();
    if (const auto size = h264PictureSize(*_sps, *_pps, annexB))
        qCInfo(lcRecorder, "Recording goes on at %dx%d with new parameter sets in the stream: %s", size->width,
               size->height, path.c_str());
    else
        qCInfo(lcRecorder, "Recording goes on with new parameter sets in the stream: %s", path.c_str());
}

void Mp4Recorder::_startWriter(std::span<const std::uint8_t> annexB, std::int64_t ptsUs)
{
    const auto size = h264PictureSize(*_sps, *_pps, annexB);
    if (!size)
        throw RecorderError::of(RecorderFailure::UnusableParameterSets);
    // The file is created here, never over an existing one: a name that is
    // taken (the last recording, started in the same second) gives the next
    // free one, and the events carry the name used.
    _writer = std::make_unique<Mp4PassthroughWriter>(_openFile(*_outputPath), *_sps, *_pps, size->width, size->height,
                                                     _audioFormat);
    _keySps = *_sps;
    _keyPps = *_pps;
    _timeline.emplace(ptsUs);
    _latestUs = 0;
    _started = true;
    const std::string path = _writer->path().string();
    if (_writer->path() == *_outputPath)
        qCInfo(lcRecorder, "Recording started: %s", path.c_str());
    else
        qCInfo(lcRecorder, "Recording started: %s (%s already exists)", path.c_str(), _outputPath->c_str());
    _emit(event("recording", {{"path", engine::Value(path)}}));
}

void Mp4Recorder::configureAudio(std::span<const std::uint8_t> audioSpecificConfig, double sampleRate,
                                 std::uint32_t channels)
{
    _audioFormat = Mp4AudioFormat{{audioSpecificConfig.begin(), audioSpecificConfig.end()}, sampleRate, channels};
}

void Mp4Recorder::appendAudio(std::span<const std::uint8_t> frame, std::int64_t ptsUs, Clock::time_point arrival)
{
    if (!_requested || !_started || !_writer || !_writer->hasAudio() || !_audioFormat)
        return;
    // The file's timeline starts at the key frame: earlier audio has no place in it.
    const auto placement = _timeline->place(RecordingTimeline::Track::audio, ptsUs, arrival);
    if (placement.fileUs && _writer->writeAudio(frame, *placement.fileUs))
        _timeline->written(RecordingTimeline::Track::audio, *placement.fileUs);
}

void Mp4Recorder::_publishProgress()
{
    const double duration = static_cast<double>(_latestUs) / 1e6;
    std::int64_t bytes = 0;
    if (_writer) {
        std::error_code error;
        const auto size = std::filesystem::file_size(_writer->path(), error);
        if (!error)
            bytes = static_cast<std::int64_t>(size);
    }
    _emit(event("progress", {{"duration", engine::Value(duration)}, {"bytes", engine::Value(bytes)}}));
}

void Mp4Recorder::finish()
{
    if (_backlog)
        noteDrops(_backlog->takeDrops());
    _finish();
}

void Mp4Recorder::finish(const RecordingDrops &dropsSinceLastUnit)
{
    noteDrops(dropsSinceLastUnit);
    _finish();
}

void Mp4Recorder::_finish()
{
    if (!_requested)
        return;
    _requested = false;
    const RecordingDrops drops = _drops;
    if (!_writer) {
        _reset(true);
        qCWarning(lcRecorder, "Recording never received a keyframe; %s", dropsText(drops).c_str());
        _emit(event("error", {{"message", engine::Value("Recording never received a keyframe")}}));
        return;
    }
    const std::string path = _writer->path().string();
    const std::optional<std::string> failure = _writer->finish();
    if (!failure) {
        qCInfo(lcRecorder, "Recording finished: %s; %s", path.c_str(), dropsText(drops).c_str());
        _emit(event("finished", {{"path", engine::Value(path)}}));
        _reset(false);
    } else {
        const std::string message = failure->empty() ? "Recording failed" : *failure;
        qCWarning(lcRecorder, "Recording failed: %s (%s deleted); %s", message.c_str(), path.c_str(),
                  dropsText(drops).c_str());
        _emit(event("error", {{"message", engine::Value(message)}}));
        _reset(true);
    }
}

} // namespace palimo::runner
