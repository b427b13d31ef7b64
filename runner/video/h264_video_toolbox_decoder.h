#pragma once

#include "runner/media/media_event_poster.h"
#include "runner/media/media_playback_clock.h"
#include "runner/video/decode_path_chooser.h"
#include "runner/video/frame_rasterizer.h"
#include "runner/video/h264_decoder_error.h"
#include "runner/video/h264_decompression_session.h"
#include "runner/video/h264_frame_texture.h"
#include "runner/video/h264_nal_parser.h"

#include "engine/dispatch_queue.h"
#include "engine/texture_registry.h"
#include "engine/value.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace palimo::runner {

/// The live H.264 path: takes Annex B access units, tracks the stream's
/// parameter sets, holds video back until an IDR whenever it cannot continue
/// a stream, decodes on a decompression session and presents each picture on
/// the playback clock by making it the texture's latest frame.
///
/// Threads: `enqueue`, `reset` and `dispose` are called on the main thread and
/// never wait. Decoding, reset and disposal run on the serial queue
/// `palimo.h264.decode`; pictures arrive on the session's output queue and
/// are presented at their deadline (at once when due) on the queue
/// `palimo.h264.present`, which runs nothing else and so never waits behind a
/// busy decoder, in the order of their times. The presenting thread tells the texture registry itself.
/// When the texture's view draws without a GPU, each picture is converted for
/// it (`FrameRasterizer`) on a queue of its own, `palimo.h264.convert`, while
/// it waits for its time, so that the decoder goes on to the next unit at once.
///
/// Decoding paths: a stream starts on the session's low-delay path; when its
/// pictures take one thread too long for its frame rate (`DecodePathChooser`),
/// the next IDR starts a session on frame threads, and a later IDR goes back
/// once one thread would keep up again. At a switch the old session gives out
/// every picture it holds before the new one decodes the IDR, so no picture is
/// lost or shown twice; each switch is logged ("Video decoder: ...").
/// Events ("waitingForKeyframe", "error", "ready") reach the handler on the
/// main thread, never after `dispose`.
///
/// Streams: `reset` and `dispose` end the current stream at once, on the
/// calling thread: no picture of it reaches the texture and no event of it
/// (not even a "ready" already posted) reaches the handler afterwards.
///
/// Ownership: must be owned by a std::shared_ptr; queued and posted work
/// holds it weakly, except the disposal step. Call `dispose` before dropping
/// it. Its queues end where every queue ends (`engine::QueueRetirement`).
class H264VideoToolboxDecoder : public std::enable_shared_from_this<H264VideoToolboxDecoder> {
public:
    static constexpr int kMaxPendingAccessUnits = 6;
    static constexpr double kLateFrameLimitSeconds = -0.1;

    H264VideoToolboxDecoder(std::shared_ptr<H264FrameTexture> texture, engine::TextureRegistry &textureRegistry,
                            std::int64_t textureId, std::shared_ptr<MediaPlaybackClock> clock,
                            MediaEventHandler eventHandler, H264DecompressionSession::Options sessionOptions = {},
                            DecodePathChooser::Settings pathSettings = {});
    ~H264VideoToolboxDecoder();
    H264VideoToolboxDecoder(const H264VideoToolboxDecoder &) = delete;
    H264VideoToolboxDecoder &operator=(const H264VideoToolboxDecoder &) = delete;

    /// Runs the backlog gate now and queues an accepted unit for decoding.
    /// Refused units are dropped without any event.
    void enqueue(engine::Bytes accessUnit, std::int64_t ptsUs);
    /// Ends the current stream (the texture is emptied now) and queues a return
    /// to the initial state: no session, no parameter sets, backlog flag
    /// cleared. Sends no event.
    void reset();
    /// Marks the decoder disposed and ends the stream at once, then queues the
    /// end of the session after all work queued before it. Returns without
    /// waiting. Main thread only.
    void dispose();

    /// One picture from the session (output thread): reports a failure, or
    /// presents the picture now, at its deadline, or drops it when late.
    /// A picture of an ended stream is dropped.
    void didDecode(std::int32_t status, std::shared_ptr<const AvFramePixelBuffer> imageBuffer, std::int64_t ptsUs)
    {
        didDecode(status, std::move(imageBuffer), ptsUs, _stream.load());
    }
    void didDecode(std::int32_t status, std::shared_ptr<const AvFramePixelBuffer> imageBuffer, std::int64_t ptsUs,
                   std::uint64_t stream);

    /// Units accepted by `enqueue` whose decode step has not finished.
    int pendingAccessUnits() const;
    /// Units the backlog gate refused since creation (for statistics).
    std::uint64_t refusedAccessUnits() const;
    /// A decompression session is open: from the stream's parameter sets, so
    /// that its first IDR only decodes, until the next change or reset.
    bool hasSession() const { return _sessionOpen.load(); }
    /// Pictures dropped because they came out of the decoder past the late
    /// limit, or were due already with a newer one waiting for its conversion.
    std::uint64_t latePictures() const { return _latePictures.load(); }
    /// The frame threads the current session decodes on (0: the low-delay path).
    int frameThreads() const { return _frameThreads.load(); }
    /// Times a stream changed its decoding path at an IDR (for statistics).
    std::uint64_t pathSwitches() const { return _pathSwitches.load(); }

private:
    void _decode(const std::vector<NalUnit> &units, std::int64_t ptsUs, std::uint64_t stream);
    std::optional<DecoderError> _ensureSession(std::uint64_t stream);
    std::optional<DecoderError> _decodeFrame(const std::vector<NalUnit> &frameUnits, std::int64_t ptsUs, bool idr,
                                             std::uint64_t stream);
    void _endSession();
    void _resetDecoder();
    void _didDecode(std::int32_t status, std::shared_ptr<const AvFramePixelBuffer> imageBuffer, std::int64_t ptsUs,
                    std::uint64_t stream, std::uint64_t generation);
    void _convert(std::shared_ptr<const AvFramePixelBuffer> imageBuffer,
                  engine::DispatchQueue::Clock::time_point deadline, std::uint64_t stream, std::uint64_t generation);
    void _switchPath(const DecodePathChooser::Choice &choice);
    void _giveOutHeldPictures(std::uint64_t stream, std::uint64_t unit);
    void _present(std::shared_ptr<const AvFramePixelBuffer> imageBuffer,
                  std::shared_ptr<const engine::PixelBuffer> picture, std::uint64_t stream, std::uint64_t generation);
    void _endStream();
    enum class FirstUnitMark : unsigned { Enqueued = 1, SessionReady = 2, FirstPicture = 4 };
    void _markFirst(FirstUnitMark mark, const char *stage);
    bool _isCurrent(std::uint64_t stream) const { return !_events.isDisposed() && _stream.load() == stream; }
    /// Posts `event` to the main thread, delivered there only while `stream`
    /// is still the current one.
    void _emit(engine::ValueMap event, std::uint64_t stream) const;
    void _emitError(const std::string &message, std::uint64_t stream) const;

    std::shared_ptr<engine::DispatchQueue> _decodeQueue;
    std::shared_ptr<engine::DispatchQueue> _presentQueue;
    std::shared_ptr<engine::DispatchQueue> _convertQueue;
    std::atomic<int> _waitingConversions{0}; // pictures handed to _convertQueue and not yet taken up there
    mutable std::mutex _queueLock;           // guards _pendingAccessUnits and _droppingUntilIDR
    const std::shared_ptr<H264FrameTexture> _texture;
    engine::TextureRegistry &_textureRegistry;
    const std::int64_t _textureId;
    const std::shared_ptr<MediaPlaybackClock> _clock;
    MediaEventPoster _events; // also holds the disposed flag
    const H264DecompressionSession::Options _sessionOptions;
    // The picture a raster view draws of each frame, made on the output
    // thread and, when the view's size changes, on the presentation queue.
    std::shared_ptr<FrameRasterizer> _rasterizer;

    // Decode queue only.
    // The next session's decoder, opened ahead so that the parameter sets
    // find it ready; a slot of its own, since it is first filled while the
    // decoder is still being made.
    struct PreparedSession {
        std::unique_ptr<H264DecompressionSession::Prepared> prepared;
    };
    std::shared_ptr<PreparedSession> _nextSession = std::make_shared<PreparedSession>();
    // Every session decodes and delivers on this one thread, so that each
    // reuses the memory its predecessor's pictures freed (in that thread's
    // allocator arena) instead of taking more.
    std::shared_ptr<engine::DispatchQueue> _outputQueue = std::make_shared<engine::DispatchQueue>("palimo.h264.out");
    void _prepareNextSession();
    // Between streams: the output thread's memory made resident for the next
    // stream's first IDR (`warmThreadMemory`), as much as the last stream's
    // decoder took (16 MiB at least).
    void _warmOutputThread();
    std::size_t _warmBytes = 16 << 20;
    std::unique_ptr<H264DecompressionSession> _session;
    // The path the stream decodes on (0: low delay), kept across the sessions
    // of a stream while its pictures keep their size.
    int _streamFrameThreads = 0;
    int _streamPixels = 0;
    bool _pathLogged = false; // the stream's path has been said in the log
    // On frame threads, the samples since the last IDR: when the phone pauses,
    // the decoder still holds its last pictures; they are given out and the
    // references rebuilt from these in a new session (`_giveOutHeldPictures`).
    struct KeptSample {
        std::vector<std::uint8_t> data;
        std::int64_t ptsUs;
    };
    std::vector<KeptSample> _sinceIDR;
    std::size_t _sinceIDRBytes = 0;
    bool _sinceIDRComplete = false;  // _sinceIDR starts at an IDR and holds every sample since
    std::uint64_t _units = 0;        // samples handed to sessions
    std::uint64_t _heldFromUnit = 0; // the session on frame threads may hold pictures of units after this
    std::int64_t _lastPtsUs = -1;
    std::int64_t _intervalUs = 16'667;
    const std::shared_ptr<DecodePathChooser> _pathChooser;
    std::shared_ptr<const H264FormatDescription> _formatDescription;
    std::optional<NalUnit> _sequenceParameterSet;
    std::optional<NalUnit> _pictureParameterSet;
    bool _waitingForIDR = true;

    // Which stream work belongs to: raised by `reset` and `dispose` on the
    // main thread; every step, picture and "ready" carries the value of its
    // access unit's `enqueue` and is dropped once it differs.
    std::atomic<std::uint64_t> _stream{0};
    std::atomic<std::uint64_t> _latePictures{0};
    std::atomic<bool> _sessionOpen{false}; // mirrors _session, for other threads
    std::atomic<int> _frameThreads{0};     // mirrors _session's path, for other threads
    std::atomic<std::uint64_t> _pathSwitches{0};
    // Set when a session took the prepared decoder: the first picture out
    // then queues the next one's preparation, which until then would only
    // stand in the first IDR's way on the decode queue.
    std::atomic<bool> _prepareAfterPicture{false};
    std::atomic<unsigned> _firstMarks{0}; // the FirstUnitMark stages logged for this stream
    // Raised on the decode queue by every parameter-set change; each picture
    // carries the value of the session that made it.
    std::atomic<std::uint64_t> _sessionGeneration{0};

    // Under _presentLock: the texture write of a picture with its stream
    // check, the end of a stream, and the size last sent with "ready"
    // (none: the next presented picture sends "ready").
    std::mutex _presentLock;
    std::optional<std::pair<int, int>> _readySize;
    std::uint64_t _readyFromSession = 0; // pictures of older sessions send no "ready"

    int _pendingAccessUnits = 0;           // under _queueLock
    bool _droppingUntilIDR = false;        // under _queueLock
    std::uint64_t _refusedAccessUnits = 0; // under _queueLock
};

} // namespace palimo::runner
