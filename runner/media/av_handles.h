#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace palimo::runner {

// Owning handles for the FFmpeg objects the media engine uses, so that no
// frame, packet or context is ever owned by convention.

struct AvFrameDeleter {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct AvPacketDeleter {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct AvCodecContextDeleter {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct SwsContextDeleter {
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};
struct SwrContextDeleter {
    void operator()(SwrContext *context) const { swr_free(&context); }
};

using AvFramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketDeleter>;
using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;

inline AvFramePtr makeAvFrame()
{
    return AvFramePtr(av_frame_alloc());
}

inline AvPacketPtr makeAvPacket()
{
    return AvPacketPtr(av_packet_alloc());
}

/// Gives `holder`, a codec context or a stream's codec parameters, a copy of
/// `bytes` as its extradata, with the zeroed padding libavcodec reads past
/// the end, in place of any it had. Returns 0, or AVERROR(ENOMEM) /
/// AVERROR(ERANGE). For a codec context, call before avcodec_open2. The
/// holder frees it.
template <class ExtradataHolder> int setExtradata(ExtradataHolder &holder, std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return AVERROR(ERANGE);
    av_freep(&holder.extradata);
    holder.extradata_size = 0;
    if (bytes.empty())
        return 0;
    holder.extradata = static_cast<std::uint8_t *>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!holder.extradata)
        return AVERROR(ENOMEM);
    std::memcpy(holder.extradata, bytes.data(), bytes.size());
    holder.extradata_size = static_cast<int>(bytes.size());
    return 0;
}

} // namespace palimo::runner
