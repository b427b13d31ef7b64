#pragma once

#include "mp4_passthrough_writer.h"
#include "recording_backlog.h"
#include "recording_file.h"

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
/// with, and samples carry none while those stay. When the phone changes
/// them (it rotates: a new picture size), the new ones go into the sample
/// where they change, and from then on into every key frame, so that a
/// reader that starts or seeks at any key frame decodes it with its own
/// parameter sets, at its own size. The recording stays one file.
///
/// Every operation runs on the recording queue, one at a time; no field is
/// touched anywhere else, so none needs a lock. Events go out through `emit`,
/// called on that queue.
class Mp4Recorder {
public:
    using Emit = std::function<void(engine::Value event)>;

    /// `backlog` is the bound of the queue this recorder runs on: its drops
    /// are reported when a recording ends. `openFile` creates a recording's
    /// file (RecordingFile when not given).
    Mp4Recorder(Emit emit, std::shared_ptr<RecordingBacklog> backlog, RecordingFileOpener openFile = {});

    void startRecording(const std::string &path);
    void appendVideo(std::span<const std::uint8_t> annexB, std::int64_t ptsUs, bool keyFrame);
    /// What the backlog noted before one of its units: the SPS and PPS of
    /// video it dropped (taken as from a unit that is not written) and the
    /// count of its drops, reported when the recording ends.
    void takeBacklogNotes(const RecordingBacklog::Entry &entry);
    void noteDrops(const RecordingDrops &drops);
    void configureAudio(std::span<const std::uint8_t> audioSpecificConfig, double sampleRate, std::uint32_t channels);
    void appendAudio(std::span<const std::uint8_t> frame, std::int64_t ptsUs);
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
    // The SPS and PPS a reader decoding the file from its start holds after
    // the last sample written: those of the sample description, then the
    // last ones written into a sample.
    NalUnit _readerSps;
    NalUnit _readerPps;
    bool _parameterSetsInBand = false;                // they changed: every key frame carries them
    std::optional<std::filesystem::path> _outputPath; // as requested; the writer has the real one
    bool _requested = false;
    bool _started = false;
    std::int64_t _startPts = 0;
    std::int64_t _latestPts = 0;
    RecordingDrops _drops; // of the current request
};

} // namespace palimo::runner
