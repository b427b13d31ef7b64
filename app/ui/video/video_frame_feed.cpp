#include "video_frame_feed.h"

namespace palimo::app {

VideoFrameFeed::VideoFrameFeed(engine::TextureRegistry &registry, QObject *parent)
    : QObject(parent), _registry(registry)
{
    connect(&_registry, &engine::TextureRegistry::frameAvailable, this, &VideoFrameFeed::onFrameAvailable);
}

void VideoFrameFeed::setTextureId(std::optional<std::int64_t> id)
{
    if (id == _textureId && (_source || !id))
        return;
    // The texture left behind converts nothing more for this view.
    if (_source && _textureId && id != _textureId && !_drawSize.isEmpty())
        _registry.setDrawSize(*_textureId, QSize());
    _textureId = id;
    _source = id ? _registry.source(*id) : nullptr;
    if (_source)
        _registry.setDrawSize(*_textureId, _drawSize);
    _lastDrawn.reset();
    _pendingNotice.reset();
    _framesDrawn = 0;
    Q_EMIT frameReady();
}

std::shared_ptr<const engine::PixelBuffer> VideoFrameFeed::latest()
{
    // A texture registered after the id arrived is picked up here.
    if (!_source && _textureId) {
        _source = _registry.source(*_textureId);
        if (_source)
            _registry.setDrawSize(*_textureId, _drawSize);
    }
    return _source ? _source->copyPixelBuffer() : nullptr;
}

void VideoFrameFeed::setDrawSize(QSize size)
{
    if (size == _drawSize)
        return;
    _drawSize = size;
    if (_source)
        _registry.setDrawSize(*_textureId, size);
}

void VideoFrameFeed::drawn(const std::shared_ptr<const engine::PixelBuffer> &buffer)
{
    const auto now = Clock::now();
    if (buffer && (!_lastDrawn || &buffer->sourcePicture() != &_lastDrawn->sourcePicture())) {
        _lastDrawn = buffer;
        ++_framesDrawn;
        if (_frameObserver)
            _frameObserver(*buffer, now);
    }
    if (_pendingNotice) {
        const auto latency = now - *_pendingNotice;
        _pendingNotice.reset();
        if (_observer)
            _observer(latency);
    }
}

void VideoFrameFeed::onFrameAvailable(qint64 id)
{
    if (!_textureId || id != *_textureId)
        return;
    // Notices that come before the draw share it; the latency runs from the first.
    if (!_pendingNotice)
        _pendingNotice = Clock::now();
    Q_EMIT frameReady();
}

} // namespace palimo::app
