#include "mp4_recorder.h"

#include "h264_picture_size.h"
#include "recorder_error.h"

#include <system_error>

namespace palimo::runner {

namespace {
constexpr int kSequenceParameterSet = 7;
constexpr int kPictureParameterSet = 8;
constexpr int kAccessUnitDelimiter = 9;

void removeQuietly(const std::filesystem::path &path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// A time on the file's timeline; nullopt when the distance does not fit.
std::optional<std::int64_t> sinceStart(std::int64_t ptsUs, std::int64_t startPts)
{
    std::int64_t relative = 0;
    if (__builtin_sub_overflow(ptsUs, startPts, &relative))
        return std::nullopt;
    return relative;
}

engine::Value event(const char *name, engine::ValueMap fields = {})
{
    fields.emplace("event", engine::Value(name));
    return engine::Value(std::move(fields));
}
} // namespace

Mp4Recorder::Mp4Recorder(Emit emit) : _emit(std::move(emit)) {}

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
    if (_writer)
        _writer->cancel();
    if (deleteIncomplete && _outputPath)
        removeQuietly(*_outputPath);
    _writer.reset();
    _outputPath.reset();
    _requested = false;
    _started = false;
    _startPts = 0;
    _latestPts = 0;
}

void Mp4Recorder::appendVideo(std::span<const std::uint8_t> annexB, std::int64_t ptsUs, bool keyFrame)
{
    if (!_requested)
        return;
    std::vector<NalUnit> units = H264NalParser::splitAnnexB(annexB);
    for (const NalUnit &unit : units) {
        const int type = H264NalParser::unitType(unit);
        if (type == kSequenceParameterSet)
            _sps = unit;
        else if (type == kPictureParameterSet)
            _pps = unit;
    }
    if (!_started) {
        if (!keyFrame || !_sps || !_pps || !_outputPath)
            return;
        try {
            _startWriter(annexB, ptsUs);
        } catch (const RecorderError &failure) {
            _emit(event("error", {{"message", engine::Value(failure.what())}}));
            _reset(true);
            return;
        }
    }
    if (!_writer)
        return;
    std::erase_if(units, [](const NalUnit &unit) {
        const int type = H264NalParser::unitType(unit);
        return type == kSequenceParameterSet || type == kPictureParameterSet || type == kAccessUnitDelimiter;
    });
    if (units.empty())
        return;
    const auto relative = sinceStart(ptsUs, _startPts);
    if (!relative)
        return;
    const std::vector<std::uint8_t> sample = H264NalParser::avccAccessUnit(units);
    if (!_writer->writeVideo(sample, *relative, keyFrame))
        return;
    _latestPts = std::max(_latestPts, ptsUs);
    _publishProgress();
}

void Mp4Recorder::_startWriter(std::span<const std::uint8_t> annexB, std::int64_t ptsUs)
{
    removeQuietly(*_outputPath);
    const auto size = h264PictureSize(*_sps, *_pps, annexB);
    if (!size)
        throw RecorderError::ofCode(-12710);
    _writer = std::make_unique<Mp4PassthroughWriter>(_outputPath->string(), *_sps, *_pps, size->width, size->height,
                                                     _audioFormat);
    _startPts = ptsUs;
    _latestPts = ptsUs;
    _started = true;
    _emit(event("recording", {{"path", engine::Value(_outputPath->string())}}));
}

void Mp4Recorder::configureAudio(std::span<const std::uint8_t> audioSpecificConfig, double sampleRate,
                                 std::uint32_t channels)
{
    _audioFormat = Mp4AudioFormat{{audioSpecificConfig.begin(), audioSpecificConfig.end()}, sampleRate, channels};
}

void Mp4Recorder::appendAudio(std::span<const std::uint8_t> frame, std::int64_t ptsUs)
{
    if (!_requested || !_started || !_writer || !_writer->hasAudio() || !_audioFormat)
        return;
    // The file's timeline starts at the key frame: earlier audio has no place in it.
    const auto relative = sinceStart(ptsUs, _startPts);
    if (!relative || *relative < 0)
        return;
    _writer->writeAudio(frame, *relative);
}

void Mp4Recorder::_publishProgress()
{
    // In doubles, so that no pair of times can overflow.
    const double duration = std::max(0.0, (static_cast<double>(_latestPts) - static_cast<double>(_startPts)) / 1e6);
    std::int64_t bytes = 0;
    if (_outputPath) {
        std::error_code error;
        const auto size = std::filesystem::file_size(*_outputPath, error);
        if (!error)
            bytes = static_cast<std::int64_t>(size);
    }
    _emit(event("progress", {{"duration", engine::Value(duration)}, {"bytes", engine::Value(bytes)}}));
}

void Mp4Recorder::finish()
{
    if (!_requested)
        return;
    _requested = false;
    if (!_writer) {
        _reset(true);
        _emit(event("error", {{"message", engine::Value("Recording never received a keyframe")}}));
        return;
    }
    const std::string path = _outputPath ? _outputPath->string() : std::string();
    const std::optional<std::string> failure = _writer->finish();
    if (!failure) {
        _emit(event("finished", {{"path", engine::Value(path)}}));
        _reset(false);
    } else {
        _emit(event("error", {{"message", engine::Value(failure->empty() ? "Recording failed" : *failure)}}));
        _reset(true);
    }
}

} // namespace palimo::runner
