#pragma once

#include "recording_file.h"

#include "runner/video/h264_nal_parser.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVIOContext;
struct AVStream;

namespace palimo::runner {

/// The AAC format a recording's audio track is made with.
struct Mp4AudioFormat {
    std::vector<std::uint8_t> audioSpecificConfig;
    double sampleRate = 0;
    std::uint32_t channels = 0;
};

/// One MP4 file written by libavformat with stream copy: an H.264 track whose
/// avcC comes from one SPS and PPS, and optionally an AAC track. Samples are
/// stored as they are given; times are microseconds from the start of the
/// file. Not thread-safe: the recording queue is its only user.
class Mp4PassthroughWriter {
public:
    /// Writes the header into `file`, a file the recording created. Throws
    /// RecorderError with the failure's text; the file is then deleted.
    Mp4PassthroughWriter(std::unique_ptr<RecordingFile> file, const NalUnit &sps, const NalUnit &pps, int width,
                         int height, const std::optional<Mp4AudioFormat> &audio);
    /// Closes an unfinished file without its index.
    ~Mp4PassthroughWriter();
    Mp4PassthroughWriter(const Mp4PassthroughWriter &) = delete;
    Mp4PassthroughWriter &operator=(const Mp4PassthroughWriter &) = delete;

    bool hasAudio() const { return _audio != nullptr; }
    /// The file being written: the requested name or the next free one.
    const std::filesystem::path &path() const { return _file->path(); }
    /// Appends one AVCC sample lasting 1/30 s. False when the muxer refused it.
    bool writeVideo(std::span<const std::uint8_t> avcc, std::int64_t ptsUs, bool keyFrame);
    /// Appends one raw AAC frame lasting 1024/48000 s. False when refused.
    bool writeAudio(std::span<const std::uint8_t> frame, std::int64_t ptsUs);
    /// Writes the index and closes the file. The failure's text, or nullopt
    /// when the file is complete. Also reports a write error met earlier.
    std::optional<std::string> finish();
    /// Closes the file without its index (the caller deletes it).
    void cancel();
    /// Deletes the file; only for one that is incomplete.
    void removeFile() { _file->remove(); }

private:
    bool _write(AVStream *stream, std::span<const std::uint8_t> data, std::int64_t ptsUs, std::int64_t durationNum,
                std::int64_t durationDen, bool keyFrame);
    void _close();

    std::unique_ptr<RecordingFile> _file;
    AVFormatContext *_context = nullptr;
    AVIOContext *_io = nullptr;
    AVStream *_video = nullptr;
    AVStream *_audio = nullptr;
    std::optional<std::string> _writeError; // the first write failure, kept for finish()
    bool _closed = false;
};

} // namespace palimo::runner
