#include "runner/video/picture_presenter.h"

#include "engine/queue_retirement.h"

#include <chrono>

namespace palimo::runner {

PicturePresenter::PicturePresenter(std::shared_ptr<H264FrameTexture> texture, engine::TextureRegistry &textureRegistry,
                                   std::int64_t textureId, std::shared_ptr<MediaPlaybackClock> clock)
    : _presentQueue(engine::DispatchQueue::create("palimo.h264.present")),
      _convertQueue(engine::DispatchQueue::create("palimo.h264.convert")), _texture(std::move(texture)),
      _textureRegistry(textureRegistry), _textureId(textureId), _clock(std::move(clock)),
      _rasterizer(std::make_shared<FrameRasterizer>(_texture, textureRegistry, textureId, _presentQueue))
{}

PicturePresenter::~PicturePresenter()
{
    // The last reference may go on one of these queues' own threads; the
    // queues retire themselves after it.
    engine::retire(std::move(_rasterizer));
}

void PicturePresenter::attach()
{
    _rasterizer->attach();
}

void PicturePresenter::setReadyHandler(ReadyHandler onReady)
{
    std::lock_guard guard(_readyHandlerLock);
    _onReady = std::move(onReady);
}

void PicturePresenter::submit(std::shared_ptr<const AvFramePixelBuffer> imageBuffer, std::int64_t ptsUs,
                              std::uint64_t stream, std::uint64_t generation)
{
    const double delay = _clock->delay(ptsUs);
    if (delay < kLateFrameLimitSeconds) {
        _latePictures.fetch_add(1);
        return;
    }
    // A frame that is due, or late within the limit, goes through the
    // presentation queue too, with its own (past) deadline: the queue runs
    // it after every earlier frame still waiting there, so frames always
    // reach the texture in the order of their times.
    const auto deadline =
        engine::DispatchQueue::Clock::now() +
        std::chrono::duration_cast<engine::DispatchQueue::Clock::duration>(std::chrono::duration<double>(delay));
    std::weak_ptr<PicturePresenter> weak = weak_from_this();
    _waitingConversions.fetch_add(1);
    _convertQueue->async([weak, frame = std::move(imageBuffer), deadline, stream, generation]() mutable {
        if (auto self = weak.lock())
            self->_convert(std::move(frame), deadline, stream, generation);
    });
}

void PicturePresenter::_convert(std::shared_ptr<const AvFramePixelBuffer> imageBuffer,
                                engine::DispatchQueue::Clock::time_point deadline, std::uint64_t stream,
                                std::uint64_t generation)
{
    const bool newerWaiting = _waitingConversions.fetch_sub(1) > 1;
    if (!isCurrent(stream))
        return;
    // Behind on conversions: a picture that is due already would be replaced
    // on screen by the one waiting behind it as soon as that is ready, so
    // the time goes to that one instead. The backlog never outgrows the
    // clock's buffer. Without a raster view nothing is converted here, and
    // every picture goes on.
    if (newerWaiting && deadline <= engine::DispatchQueue::Clock::now() && _rasterizer->converts()) {
        _latePictures.fetch_add(1);
        return;
    }
    // Converted for a raster view while it waits for its time, off the
    // decoder's thread.
    std::shared_ptr<const engine::PixelBuffer> drawn = _rasterizer->rasterize(imageBuffer);
    std::weak_ptr<PicturePresenter> weak = weak_from_this();
    _presentQueue->asyncAfter(
        deadline, [weak, frame = std::move(imageBuffer), drawn = std::move(drawn), stream, generation]() mutable {
            if (auto self = weak.lock())
                self->_present(std::move(frame), std::move(drawn), stream, generation);
        });
}

void PicturePresenter::_present(std::shared_ptr<const AvFramePixelBuffer> imageBuffer,
                                std::shared_ptr<const engine::PixelBuffer> picture, std::uint64_t stream,
                                std::uint64_t generation)
{
    if (!isCurrent(stream))
        return;
    // Outside the lock, which the main thread takes to end a stream: a
    // picture not converted yet (due at once, or the view's size changed)
    // is converted here.
    picture = _rasterizer->rasterize(imageBuffer, std::move(picture));
    const std::pair size(imageBuffer->width(), imageBuffer->height());
    bool tellSize = false;
    {
        std::lock_guard guard(_presentLock);
        if (!isCurrent(stream))
            return;
        _texture->present(std::move(imageBuffer), std::move(picture));
        // "ready" carries the size of the picture it comes with; a picture of
        // another size (a rotation) tells it again. A picture of a session
        // ended by new parameter sets tells none.
        if (generation >= _readyFromSession && _readySize != size) {
            _readySize = size;
            tellSize = true;
        }
    }
    _textureRegistry.markFrameAvailable(_textureId);
    if (tellSize) {
        std::lock_guard guard(_readyHandlerLock);
        if (_onReady)
            _onReady(size, stream);
    }
}

void PicturePresenter::endStream()
{
    std::lock_guard guard(_presentLock);
    _stream.fetch_add(1);
    _readySize.reset();
    _texture->clear();
}

void PicturePresenter::readyFromSession(std::uint64_t generation)
{
    std::lock_guard guard(_presentLock);
    _readyFromSession = generation;
    _readySize.reset();
}

} // namespace palimo::runner
