#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>

namespace palimo::runner {

/// The file one recording is written to, created by the recorder itself:
/// never an existing file. When the requested name is taken (a recording
/// started in the same second as the one before it), the next free one is
/// used: "name_2.mp4", "name_3.mp4", ...
///
/// Write and seek have the shape libavformat's I/O callbacks want. Not
/// thread-safe: the recording queue is its only user.
class RecordingFile {
public:
    /// Creates the file at `requested` or at the next free name. Throws
    /// RecorderError with the system's text when none can be created.
    explicit RecordingFile(const std::filesystem::path &requested);
    virtual ~RecordingFile();
    RecordingFile(const RecordingFile &) = delete;
    RecordingFile &operator=(const RecordingFile &) = delete;

    /// The path of the file this recording created.
    const std::filesystem::path &path() const { return _path; }

    /// Writes all of `bytes` at the current position: 0, or a negative
    /// AVERROR code.
    virtual int write(std::span<const std::uint8_t> bytes);
    /// lseek(2), with AVSEEK_SIZE answering the file's size; a negative
    /// AVERROR code on failure.
    virtual std::int64_t seek(std::int64_t offset, int whence);
    /// Closes the file: 0, or a negative AVERROR code when the system
    /// reports that what was written did not reach it.
    int close();
    /// Deletes the file this recording created (its content is incomplete).
    void remove();

    /// `requested` with "_<number>" before its extension.
    static std::filesystem::path numberedName(const std::filesystem::path &requested, int number);

private:
    std::filesystem::path _path;
    int _fd = -1;
    bool _removed = false;
};

/// Creates the file of a new recording (RecordingFile, or a stand-in that
/// injects faults).
using RecordingFileOpener = std::function<std::unique_ptr<RecordingFile>(const std::filesystem::path &requested)>;

} // namespace palimo::runner
