#pragma once

#include "engine/texture_registry.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace palimo::app {

/// The texture a video view shows: finds the source by id in the registry,
/// turns the registry's frame notices into one repaint request, and keeps the
/// figures of what was drawn. Main thread only.
class VideoFrameFeed : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    explicit VideoFrameFeed(engine::TextureRegistry &registry, QObject *parent = nullptr);

    void setTextureId(std::optional<std::int64_t> id);
    const std::optional<std::int64_t> &textureId() const { return _textureId; }

    /// The source's latest frame, by reference; null when there is none.
    std::shared_ptr<const engine::PixelBuffer> latest();
    /// The size in device pixels at which the view draws frames itself
    /// without a GPU (empty: it does not), passed to the texture's source so
    /// that it can hand out frames already converted to it.
    void setDrawSize(QSize size);
    /// Called by the renderer once `buffer` is on screen.
    void drawn(const std::shared_ptr<const engine::PixelBuffer> &buffer);

    /// Distinct frames drawn since the texture was set (a frame converted
    /// again for a new size is the same frame).
    std::uint64_t framesDrawn() const { return _framesDrawn; }
    /// Called after each draw that followed a frame notice, with the time from
    /// the notice to the end of that draw.
    void setDrawObserver(std::function<void(Clock::duration)> observer) { _observer = std::move(observer); }
    /// Called once per distinct frame drawn, with the frame and the end of its
    /// first draw.
    void setFrameDrawnObserver(std::function<void(const engine::PixelBuffer &, Clock::time_point)> observer)
    {
        _frameObserver = std::move(observer);
    }

Q_SIGNALS:
    /// A new frame came: the view should draw once.
    void frameReady();

private:
    void onFrameAvailable(qint64 id);

    engine::TextureRegistry &_registry;
    std::optional<std::int64_t> _textureId;
    std::shared_ptr<engine::TextureSource> _source;
    QSize _drawSize;
    std::shared_ptr<const engine::PixelBuffer> _lastDrawn;
    std::optional<Clock::time_point> _pendingNotice;
    std::uint64_t _framesDrawn = 0;
    std::function<void(Clock::duration)> _observer;
    std::function<void(const engine::PixelBuffer &, Clock::time_point)> _frameObserver;
};

} // namespace palimo::app
