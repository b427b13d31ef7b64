#pragma once

#include "runner/media/media_playback_clock.h"
#include "runner/video/av_frame_pixel_buffer.h"
#include "runner/video/frame_rasterizer.h"
#include "runner/video/h264_frame_texture.h"

#include "engine/dispatch_queue.h"
#include "engine/texture_registry.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace palimo::runner {

/// The live path's last stretch: puts each decoded picture on the frame
/// texture at its time on the playback clock, in the order of the times, and
/// says when the first picture of a stream (or of a new size) is there.
///
/// A picture past the late limit is dropped. One that is due, or not yet,
/// is converted for a raster view on the queue `palimo.h264.convert` while
/// it waits, then presented at its deadline on `palimo.h264.present`, which
/// runs nothing else and so never waits behind a busy decoder.
///
/// Streams: every picture carries the stream it belongs to; `endStream`
/// (main thread) empties the texture and from then on no picture of an
/// older stream reaches it.
///
/// Threads: `submit` on the decoder's output thread, `endStream` on the main
/// thread, `readyFromSession` on the decode queue; the ready handler is
/// called on the presentation queue. One lock guards the texture write with
/// its stream check, the end of a stream and the size last told; another the
/// ready handler.
/// Ownership: must be owned by a std::shared_ptr; queued work holds it weakly.
class PicturePresenter : public std::enable_shared_from_this<PicturePresenter> {
public:
    static constexpr double kLateFrameLimitSeconds = -0.1;
    /// A picture of `size` is on the texture, the first of its stream or of
    /// that size since the last "ready".
    using ReadyHandler = std::function<void(std::pair<int, int> size, std::uint64_t stream)>;

    PicturePresenter(std::shared_ptr<H264FrameTexture> texture, engine::TextureRegistry &textureRegistry,
                     std::int64_t textureId, std::shared_ptr<MediaPlaybackClock> clock);
    ~PicturePresenter();
    PicturePresenter(const PicturePresenter &) = delete;
    PicturePresenter &operator=(const PicturePresenter &) = delete;

    /// Starts following the texture's draw size (after construction).
    void attach();
    /// Who hears of "ready" sizes; called under a lock of its own, so once a
    /// new handler is set the old one is never called again.
    void setReadyHandler(ReadyHandler onReady);

    /// One picture of session `generation` of `stream`: dropped when late,
    /// else converted and presented at its time.
    void submit(std::shared_ptr<const AvFramePixelBuffer> imageBuffer, std::int64_t ptsUs, std::uint64_t stream,
                std::uint64_t generation);
    /// Ends the current stream: the texture is emptied, the next stream's
    /// first picture tells its size again.
    void endStream();
    /// Pictures of sessions before `generation` still show, but only that
    /// session's first picture tells its size.
    void readyFromSession(std::uint64_t generation);

    std::uint64_t stream() const { return _stream.load(); }
    bool isCurrent(std::uint64_t stream) const { return _stream.load() == stream; }
    std::uint64_t latePictures() const { return _latePictures.load(); }

private:
    void _convert(std::shared_ptr<const AvFramePixelBuffer> imageBuffer,
                  engine::DispatchQueue::Clock::time_point deadline, std::uint64_t stream, std::uint64_t generation);
    void _present(std::shared_ptr<const AvFramePixelBuffer> imageBuffer,
                  std::shared_ptr<const engine::PixelBuffer> picture, std::uint64_t stream, std::uint64_t generation);

    std::shared_ptr<engine::DispatchQueue> _presentQueue;
    std::shared_ptr<engine::DispatchQueue> _convertQueue;
    const std::shared_ptr<H264FrameTexture> _texture;
    engine::TextureRegistry &_textureRegistry;
    const std::int64_t _textureId;
    const std::shared_ptr<MediaPlaybackClock> _clock;
    // The picture a raster view draws of each frame, made on the conversion
    // queue and, when the view's size changes, on the presentation queue.
    std::shared_ptr<FrameRasterizer> _rasterizer;
    std::atomic<int> _waitingConversions{0}; // pictures handed to _convertQueue and not yet taken up there
    std::atomic<std::uint64_t> _latePictures{0};
    std::atomic<std::uint64_t> _stream{0}; // raised under _presentLock

    std::mutex _presentLock;
    std::optional<std::pair<int, int>> _readySize; // none: the next presented picture tells its size
    std::uint64_t _readyFromSession = 0;           // pictures of older sessions tell none

    std::mutex _readyHandlerLock; // guards _onReady, held while it is called
    ReadyHandler _onReady;
};

} // namespace palimo::runner
