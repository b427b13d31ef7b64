#pragma once

#include "mp4_passthrough_writer.h"
#include "recording_backlog.h"
#include "recording_file.h"
#include "recording_timeline.h"

#include "engine/value.h"
#include "runner/video/h264_nal_parser.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace palimo::runner {

/// The recording state behind the recorder channel: waits for a key frame
/// once a recording is requested, then writes stream-copied samples into one
/// MP4 file until it is finished or replaced.
///
/// The track's sample description holds the SPS and PPS the file started
/// with, and every key frame carries its own in the sample too, so that a
/// reader that starts or seeks at any key frame decodes it with its own sets,
/// at its own size: the phone numbers the sets of every orientation alike, so
/// a reader that went past a rotation would otherwise keep the later ones.
///
/// When the sets change, or the phone's stream starts again (it left and came
/// back: its times begin anew or leap), video waits for the next key frame,
/// since the pictures before it refer to nothing in the file, and the new
/// stream goes on after the file's latest times. The recording stays one
/// file.
///
/// Every operation runs on the recording queue, one at a time; no field is
/// touched anywhere else, so none needs a lock. Events go out through `emit`,
/// called on that queue.
class Mp4Recorder {
public:
    using Emit = std::function<void(engine::Value event)>;
    using Clock = RecordingTimeline::Clock;

    /// `backlog` is the bound of the queue this recorder runs on: its drops
    /// are reported when a recording ends. `openFile` creates a recording's
    /// file (RecordingFile when not given).
    Mp4Recorder(Emit emit, std::shared_ptr<RecordingBacklog> backlog, RecordingFileOpener openFile = {});

    void startRecording(const std::string &path);
    /// `arrival`: when the unit reached the host, which tells a stream that
    /// started again from one that went on.
    void appendVideo(std::span<const std::uint8_t> annexB, std::int64_t ptsUs, bool keyFrame,
                     Clock::time_point arrival);
    /// What the backlog noted before one of its units: the SPS and PPS of
    /// video it dropped (taken as from a unit that is not written) and the
    /// count of its drops, reported when the recording ends.
    void takeBacklogNotes(const RecordingBacklog::Entry &entry);
    void noteDrops(const RecordingDrops &drops);
    void configureAudio(std::span<const std::uint8_t> audioSpecificConfig, double sampleRate, std::uint32_t channels);
    void appendAudio(std::span<const std::uint8_t> frame, std::int64_t ptsUs, Clock::time_point arrival);
    /// Completes the file ("finished") or, before any key frame, drops the
    /// request ("error"). The index is written here, so when this returns the
    /// file is whole and a following start cannot touch it. Takes the
    /// backlog's drops since its last unit.
    void finish();
    /// The same, with the drops since the last unit given (taken on the main
    /// thread when the stop was queued).
    void finish(const RecordingDrops &dropsSinceLastUnit);

    bool isRequested() const { return _requested; }

private:
    void _reset(bool deleteIncomplete);
    void _startWriter(std::span<const std::uint8_t> annexB, std::int64_t ptsUs);
    void _publishProgress();
    void _rememberParameterSets(const std::vector<NalUnit> &units);
    void _logParameterSetChange(std::span<const std::uint8_t> annexB) const;
    void _finish();

    Emit _emit;
    std::shared_ptr<RecordingBacklog> _backlog;
    RecordingFileOpener _openFile;
    std::unique_ptr<Mp4PassthroughWriter> _writer;
    std::optional<Mp4AudioFormat> _audioFormat;
    std::optional<NalUnit> _sps;
    std::optional<NalUnit> _pps;
    // The SPS and PPS of the last key frame written: those a reader decoding
    // the file on holds.
    NalUnit _keySps;
    NalUnit _keyPps;
    bool _awaitingKeyFrame = false;                   // the stream started again or its sets changed
    std::uint64_t _skippedVideo = 0;                  // access units dropped meanwhile, for the log
    std::optional<std::filesystem::path> _outputPath; // as requested; the writer has the real one
    bool _requested = false;
    bool _started = false;
    std::optional<RecordingTimeline> _timeline; // from the key frame that started the writer
    std::int64_t _latestUs = 0;                 // file time of the latest video sample written
    RecordingDrops _drops;                      // of the current request
};

} // namespace palimo::runner
