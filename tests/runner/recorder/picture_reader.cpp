#include "picture_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "runner/media/av_error_text.h"
#include "runner/media/av_handles.h"

#include <stdexcept>

namespace palimo::test {

namespace {

void check(int status, const std::string &step)
{
    if (status < 0)
        throw std::runtime_error(step + ": " + runner::avErrorText(status));
}

void appendPlane(std::vector<std::uint8_t> &out, const std::uint8_t *data, int stride, int width, int height)
{
    for (int row = 0; row < height; ++row)
        out.insert(out.end(), data + static_cast<std::ptrdiff_t>(row) * stride,
                   data + static_cast<std::ptrdiff_t>(row) * stride + width);
}

Picture pictureOf(const AVFrame &frame)
{
    if (frame.format != AV_PIX_FMT_YUV420P && frame.format != AV_PIX_FMT_YUVJ420P)
        throw std::runtime_error("a picture that is not planar 4:2:0");
    Picture picture{frame.width, frame.height, {}};
    const int chromaWidth = (frame.width + 1) / 2;
    const int chromaHeight = (frame.height + 1) / 2;
    appendPlane(picture.planes, frame.data[0], frame.linesize[0], frame.width, frame.height);
    appendPlane(picture.planes, frame.data[1], frame.linesize[1], chromaWidth, chromaHeight);
    appendPlane(picture.planes, frame.data[2], frame.linesize[2], chromaWidth, chromaHeight);
    return picture;
}

} // namespace

std::string firstDifference(const std::vector<Picture> &got, const std::vector<Picture> &expected)
{
    for (std::size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
        if (got[i] == expected[i])
            continue;
        std::string text = "picture " + std::to_string(i) + " is " + got[i].size() + ", expected " + expected[i].size();
        for (std::size_t j = 0; j < expected.size(); ++j)
            if (got[i] == expected[j]) {
                text += "; it equals expected picture " + std::to_string(j);
                break;
            }
        return text;
    }
    if (got.size() != expected.size())
        return std::to_string(got.size()) + " pictures, expected " + std::to_string(expected.size());
    return {};
}

std::vector<StoredSample> storedVideoSamples(const std::string &path)
{
    AVFormatContext *format = nullptr;
    check(avformat_open_input(&format, path.c_str(), nullptr, nullptr), "open " + path);
    std::vector<StoredSample> samples;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    runner::AvPacketPtr packet = runner::makeAvPacket();
    while (stream >= 0 && av_read_frame(format, packet.get()) >= 0) {
        if (packet->stream_index == stream) {
            StoredSample sample{(packet->flags & AV_PKT_FLAG_KEY) != 0, {}};
            const auto size = static_cast<std::size_t>(packet->size);
            for (std::size_t at = 0; at + 4 < size;) {
                const std::uint32_t length = (std::uint32_t{packet->data[at]} << 24) |
                                             (std::uint32_t{packet->data[at + 1]} << 16) |
                                             (std::uint32_t{packet->data[at + 2]} << 8) | packet->data[at + 3];
                sample.nalTypes.push_back(packet->data[at + 4] & 0x1F);
                at += 4 + std::size_t{length};
            }
            samples.push_back(std::move(sample));
        }
        av_packet_unref(packet.get());
    }
    avformat_close_input(&format);
    check(stream, "video stream");
    return samples;
}

PictureReader::PictureReader(const std::string &path)
{
    try {
        check(avformat_open_input(&_format, path.c_str(), nullptr, nullptr), "open " + path);
        check(avformat_find_stream_info(_format, nullptr), "stream info");
        const AVCodec *decoder = nullptr;
        _stream = av_find_best_stream(_format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        check(_stream, "video stream");
        _codec = avcodec_alloc_context3(decoder);
        if (_codec == nullptr)
            throw std::runtime_error("no decoder context");
        check(avcodec_parameters_to_context(_codec, _format->streams[_stream]->codecpar), "decoder parameters");
        _codec->thread_count = 1;
        check(avcodec_open2(_codec, decoder, nullptr), "open the decoder");
    } catch (...) {
        avcodec_free_context(&_codec);
        avformat_close_input(&_format);
        throw;
    }
}

PictureReader::~PictureReader()
{
    avcodec_free_context(&_codec);
    avformat_close_input(&_format);
}

std::vector<Picture> PictureReader::read(std::size_t limit)
{
    std::vector<Picture> pictures;
    const auto enough = [&] { return limit != 0 && pictures.size() >= limit; };
    runner::AvPacketPtr packet = runner::makeAvPacket();
    runner::AvFramePtr frame = runner::makeAvFrame();
    while (!enough()) {
        const int received = avcodec_receive_frame(_codec, frame.get());
        if (received >= 0) {
            pictures.push_back(pictureOf(*frame));
            av_frame_unref(frame.get());
            continue;
        }
        if (received != AVERROR(EAGAIN) && received != AVERROR_EOF)
            check(received, "decode");
        if (_drained)
            break;
        const int status = av_read_frame(_format, packet.get());
        if (status == AVERROR_EOF) {
            check(avcodec_send_packet(_codec, nullptr), "drain");
            _drained = true;
            continue;
        }
        check(status, "read");
        if (packet->stream_index == _stream)
            check(avcodec_send_packet(_codec, packet.get()), "decode a packet");
        av_packet_unref(packet.get());
    }
    return pictures;
}

void PictureReader::seekTo(std::int64_t timeUs)
{
    const std::int64_t timestamp = av_rescale_q(timeUs, AVRational{1, 1000000}, _format->streams[_stream]->time_base);
    check(av_seek_frame(_format, _stream, timestamp, AVSEEK_FLAG_BACKWARD), "seek");
    avcodec_flush_buffers(_codec);
    _drained = false;
}

} // namespace palimo::test
