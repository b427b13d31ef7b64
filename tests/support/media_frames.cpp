#include "media_frames.h"

#include <cstring>
#include <stdexcept>

namespace palimo::test {

namespace {

runner::AvFramePtr allocate(int width, int height, AVPixelFormat format)
{
    auto frame = runner::makeAvFrame();
    frame->width = width;
    frame->height = height;
    frame->format = format;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        throw std::runtime_error("av_frame_get_buffer failed");
    return frame;
}

} // namespace

runner::AvFramePtr makeI420Frame(int width, int height, std::uint8_t luma)
{
    auto frame = allocate(width, height, AV_PIX_FMT_YUV420P);
    std::memset(frame->data[0], luma, static_cast<size_t>(frame->linesize[0]) * height);
    std::memset(frame->data[1], 128, static_cast<size_t>(frame->linesize[1]) * ((height + 1) / 2));
    std::memset(frame->data[2], 128, static_cast<size_t>(frame->linesize[2]) * ((height + 1) / 2));
    return frame;
}

runner::AvFramePtr makeNv12Frame(int width, int height)
{
    auto frame = allocate(width, height, AV_PIX_FMT_NV12);
    std::memset(frame->data[0], 128, static_cast<size_t>(frame->linesize[0]) * height);
    std::memset(frame->data[1], 128, static_cast<size_t>(frame->linesize[1]) * ((height + 1) / 2));
    return frame;
}

} // namespace palimo::test
