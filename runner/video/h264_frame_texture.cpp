#include "runner/video/h264_frame_texture.h"

namespace palimo::runner {

std::shared_ptr<const engine::PixelBuffer> H264FrameTexture::copyPixelBuffer()
{
    std::lock_guard guard(_lock);
    if (_latestPicture)
        return _latestPicture;
    return _latestPixelBuffer;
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

void H264FrameTexture::present(std::shared_ptr<const AvFramePixelBuffer> frame,
                               std::shared_ptr<const engine::PixelBuffer> picture)
{
    std::shared_ptr<const AvFramePixelBuffer> previous;
    std::shared_ptr<const engine::PixelBuffer> previousPicture;
    {
        std::lock_guard guard(_lock);
        if (frame)
            ++_presentedCount;
        else
            picture.reset();
        if (frame && _presentObserver)
            _presentObserver(*frame);
        previous = std::exchange(_latestPixelBuffer, std::move(frame));
        previousPicture = std::exchange(_latestPicture, std::move(picture));
    }
    // The previous frame and picture are let go here, outside the lock.
}

bool H264FrameTexture::replacePicture(const AvFramePixelBuffer &frame,
                                      std::shared_ptr<const engine::PixelBuffer> picture)
{
    std::shared_ptr<const engine::PixelBuffer> previous;
    {
        std::lock_guard guard(_lock);
        if (_latestPixelBuffer.get() != &frame)
            return false;
        previous = std::exchange(_latestPicture, std::move(picture));
    }
    return true;
}

void H264FrameTexture::setDrawSize(QSize size)
{
    {
        std::lock_guard guard(_lock);
        if (size == _drawSize)
            return;
        _drawSize = size;
    }
    if (_drawSizeListener)
        _drawSizeListener();
}

QSize H264FrameTexture::drawSize() const
{
    std::lock_guard guard(_lock);
    return _drawSize;
}

} // namespace palimo::runner
