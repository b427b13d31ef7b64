#include "runner/video/h264_frame_texture.h"

namespace palimo::runner {

std::shared_ptr<const engine::PixelBuffer> H264FrameTexture::copyPixelBuffer()
{
    return latestFrame();
}

std::shared_ptr<const AvFramePixelBuffer> H264FrameTexture::latestFrame() const
{
    std::lock_guard guard(_lock);
    return _latestPixelBuffer;
}

std::uint64_t H264FrameTexture::presentedCount() const
{
    std::lock_guard guard(_lock);
    return _presentedCount;
}

void H264FrameTexture::present(std::shared_ptr<const AvFramePixelBuffer> frame)
{
    std::shared_ptr<const AvFramePixelBuffer> previous;
    {
        std::lock_guard guard(_lock);
        if (frame)
            ++_presentedCount;
        previous = std::exchange(_latestPixelBuffer, std::move(frame));
    }
    // `previous` lets its frame go here, outside the lock.
}

} // namespace palimo::runner
