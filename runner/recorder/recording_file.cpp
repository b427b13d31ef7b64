#include "recording_file.h"

#include "recorder_error.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace palimo::runner {

namespace {
// Far beyond one second's worth of starts; past it the folder is not one a
// recording should go on filling.
constexpr int kMaxNumber = 1000;
} // namespace

std::filesystem::path RecordingFile::numberedName(const std::filesystem::path &requested, int number)
{
    std::filesystem::path name = requested.stem();
    name += "_" + std::to_string(number);
    name += requested.extension();
    return requested.parent_path() / name;
}

RecordingFile::RecordingFile(const std::filesystem::path &requested)
{
    for (int number = 1; number <= kMaxNumber; ++number) {
        const std::filesystem::path candidate = number == 1 ? requested : numberedName(requested, number);
        // O_EXCL: an existing entry of any kind (a finished recording, a
        // link, a pipe) is never opened, so it can be neither replaced nor
        // written into; the check and the creation are one step.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            _fd = fd;
            _path = candidate;
            return;
        }
        if (errno != EEXIST)
            throw RecorderError(std::strerror(errno));
    }
    throw RecorderError(std::strerror(EEXIST));
}

RecordingFile::~RecordingFile()
{
    if (_fd >= 0)
        ::close(_fd);
}

int RecordingFile::write(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(_fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

std::int64_t RecordingFile::seek(std::int64_t offset, int whence)
{
    if ((whence & AVSEEK_SIZE) != 0) {
        struct stat status {};
        return ::fstat(_fd, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : AVERROR(errno);
    }
    const off_t position = ::lseek(_fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<std::int64_t>(position);
}

int RecordingFile::close()
{
    if (_fd < 0)
        return 0;
    const int status = ::close(_fd);
    _fd = -1;
    return status == 0 ? 0 : AVERROR(errno);
}

void RecordingFile::remove()
{
    if (_removed)
        return;
    _removed = true;
    std::error_code ignored;
    std::filesystem::remove(_path, ignored);
}

} // namespace palimo::runner
