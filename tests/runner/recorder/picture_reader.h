#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;

namespace palimo::test {

/// One decoded picture: its size and its planes (4:2:0), row by row without
/// padding.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> planes;

    bool operator==(const Picture &) const = default;
    std::string size() const { return std::to_string(width) + 'x' + std::to_string(height); }
};

/// The first difference of two picture sequences in words ("" when equal):
/// which picture and how it differs.
std::string firstDifference(const std::vector<Picture> &got, const std::vector<Picture> &expected);

/// One video sample of an MP4 as it is stored.
struct StoredSample {
    bool key = false;
    std::vector<int> nalTypes; // in order, from the sample's 4-byte lengths
};
/// The video samples of an MP4, in decoding order. Throws when unreadable.
std::vector<StoredSample> storedVideoSamples(const std::string &path);

/// The video of a file as a player reads it: libavformat demuxes (an MP4 or
/// a raw H.264 stream), one libavcodec decoder decodes, and a seek goes back
/// as a player's does: av_seek_frame, then avcodec_flush_buffers on the same
/// decoder, which keeps the parameter sets it has seen.
class PictureReader {
public:
    /// Throws std::runtime_error when the file has no decodable video.
    explicit PictureReader(const std::string &path);
    ~PictureReader();
    PictureReader(const PictureReader &) = delete;
    PictureReader &operator=(const PictureReader &) = delete;

    /// The next `limit` pictures (all that are left when 0). Throws on a
    /// decoding error.
    std::vector<Picture> read(std::size_t limit = 0);
    /// Back to the key frame at or before time 0.
    void seekToStart() { seekTo(0); }
    /// To the key frame at or before `timeUs` (microseconds).
    void seekTo(std::int64_t timeUs);

private:
    AVFormatContext *_format = nullptr;
    AVCodecContext *_codec = nullptr;
    int _stream = -1;
    bool _drained = false;
};

} // namespace palimo::test
