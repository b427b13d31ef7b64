#pragma once

#include "runner/media/media_event_poster.h"
#include "runner/media/media_playback_clock.h"
#include "runner/video/backlog_gate.h"
#include "runner/video/decode_path_chooser.h"
#include "runner/video/h264_decoder_error.h"
#include "runner/video/h264_decompression_session.h"
#include "runner/video/h264_frame_texture.h"
#include "runner/video/h264_nal_parser.h"
#include "runner/video/keyframe_requests.h"
#include "runner/video/picture_presenter.h"
#include "runner/video/session_warmup.h"
#include "runner/video/still_screen.h"

#include "engine/dispatch_queue.h"
#include "engine/texture_registry.h"
#include "engine/value.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace palimo::runner {

/// The live H.264 path. The class keeps the name of the platform decoder it
/// stands in for, and wraps libavcodec: it takes Annex B access units,
/// tracks the stream's parameter sets, holds video back until an IDR
/// whenever it cannot continue a stream, decodes on a decompression session
/// and hands each picture to the presenter, which makes it the texture's
/// latest frame at its time on the playback clock. The jobs around it have
/// their own classes: the backlog gate (`BacklogGate`), presentation
/// (`PicturePresenter`), still screens on frame threads (`StillScreen`),
/// the warm-up of the next session (`SessionWarmup`), the decoding path
/// (`DecodePathChooser`) and key-frame requests (`KeyframeRequests`).
///
/// Threads: `enqueue`, `reset` and `dispose` are called on the main thread and
/// never wait. Decoding, reset and disposal run on the serial queue
/// `palimo.h264.decode`; pictures arrive on the session's output queue
/// (`palimo.h264.out`) and go to the presenter's queues.
///
/// Decoding paths: a stream starts on the session's low-delay path; when its
/// pictures take one thread too long for its frame rate, or the backlog
/// overflows, it moves to frame threads at an IDR, and back at a later IDR
/// once one thread would keep up again. The IDR a switch waits for is asked
/// of the phone, and a stream of a size that needed frame threads before
/// starts on them. At a switch the old session gives out every picture it
/// holds before the new one decodes the IDR, so no picture is lost or shown
/// twice; each switch is logged ("Video decoder: ...").
///
/// Key frames: a phone sends an IDR only every few seconds unless asked.
/// Whenever live video waits for one that only the phone's own interval
/// would bring (the backlog gate drops, a decode failed, a picture came
/// without the IDR it needs, a path switch is due), the decoder sends "keyframeNeeded"
/// and the receiver asks the phone, as often as `KeyframeRequests` allows.
///
/// Events ("waitingForKeyframe", "keyframeNeeded", "error", "ready") reach
/// the handler on the main thread, never after `dispose`.
///
/// Streams: `reset` and `dispose` end the current stream at once, on the
/// calling thread: no picture of it reaches the texture and no event of it
/// (not even a "ready" already posted) reaches the handler afterwards.
///
/// Ownership: must be owned by a std::shared_ptr; queued and posted work
/// holds it weakly, except the disposal step. Call `dispose` before dropping
/// it. Its queues retire themselves with their last handles.
class H264VideoToolboxDecoder : public std::enable_shared_from_this<H264VideoToolboxDecoder> {
public:
    static constexpr int kMaxPendingAccessUnits = BacklogGate::kMaxPending;
    static constexpr double kLateFrameLimitSeconds = PicturePresenter::kLateFrameLimitSeconds;

    H264VideoToolboxDecoder(std::shared_ptr<H264FrameTexture> texture, engine::TextureRegistry &textureRegistry,
                            std::int64_t textureId, std::shared_ptr<MediaPlaybackClock> clock,
                            MediaEventHandler eventHandler, H264DecompressionSession::Options sessionOptions = {},
                            DecodePathChooser::Settings pathSettings = {});
    ~H264VideoToolboxDecoder();
    H264VideoToolboxDecoder(const H264VideoToolboxDecoder &) = delete;
    H264VideoToolboxDecoder &operator=(const H264VideoToolboxDecoder &) = delete;

    /// Runs the backlog gate now and queues an accepted unit for decoding.
    /// Refused units are dropped without any event but "keyframeNeeded".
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
        didDecode(status, std::move(imageBuffer), ptsUs, _presenter->stream());
    }
    void didDecode(std::int32_t status, std::shared_ptr<const AvFramePixelBuffer> imageBuffer, std::int64_t ptsUs,
                   std::uint64_t stream);

    /// Units accepted by `enqueue` whose decode step has not finished.
    int pendingAccessUnits() const { return _gate.pending(); }
    /// Units the backlog gate refused since creation (for statistics).
    std::uint64_t refusedAccessUnits() const { return _gate.refused(); }
    /// A decompression session is open: from the stream's parameter sets, so
    /// that its first IDR only decodes, until the next change or reset.
    bool hasSession() const { return _sessionOpen.load(); }
    /// Pictures dropped because they came out of the decoder past the late
    /// limit, or were due already with a newer one waiting for its conversion.
    std::uint64_t latePictures() const { return _presenter->latePictures(); }
    /// The frame threads the current session decodes on (0: the low-delay path).
    int frameThreads() const { return _frameThreads.load(); }
    /// Times a stream changed its decoding path at an IDR (for statistics).
    std::uint64_t pathSwitches() const { return _pathSwitches.load(); }

private:
    void _decode(const std::vector<NalUnit> &units, std::int64_t ptsUs, std::uint64_t stream);
    bool _takeParameterSets(const std::vector<NalUnit> &units, std::uint64_t stream);
    std::optional<DecoderError> _ensureSession(std::uint64_t stream);
    std::optional<DecoderError> _decodeFrame(const std::vector<NalUnit> &frameUnits, std::int64_t ptsUs,
                                             std::uint64_t stream);
    void _endSession();
    void _resetDecoder();
    void _didDecode(std::int32_t status, std::shared_ptr<const AvFramePixelBuffer> imageBuffer, std::int64_t ptsUs,
                    std::uint64_t stream, std::uint64_t generation);
    void _switchPath(const DecodePathChooser::Choice &choice);
    void _giveOutHeldPictures(std::uint64_t stream, std::uint64_t unit);
    /// Live video waits for an IDR: asks the phone for one, as often as
    /// `KeyframeRequests` lets it. Any thread.
    void _requestKeyframe(const char *reason, std::uint64_t stream);
    void _endStream();
    enum class FirstUnitMark : unsigned { Enqueued = 1, SessionReady = 2, FirstPicture = 4 };
    void _markFirst(FirstUnitMark mark, const char *stage);
    bool _isCurrent(std::uint64_t stream) const { return !_events.isDisposed() && _presenter->isCurrent(stream); }
    /// Posts `event` to the main thread, delivered there only while `stream`
    /// is still the current one.
    void _emit(engine::ValueMap event, std::uint64_t stream) const;
    void _emitError(const std::string &message, std::uint64_t stream) const;

    std::shared_ptr<engine::DispatchQueue> _decodeQueue;
    const std::shared_ptr<H264FrameTexture> _texture;
    const std::int64_t _textureId;
    MediaEventPoster _events; // also holds the disposed flag
    const H264DecompressionSession::Options _sessionOptions;
    const std::shared_ptr<PicturePresenter> _presenter; // also holds which stream is current
    BacklogGate _gate;
    KeyframeRequests _keyframes;
    const std::shared_ptr<DecodePathChooser> _pathChooser;

    // Decode queue only.
    SessionWarmup _warmup;
    std::unique_ptr<H264DecompressionSession> _session;
    // The path the stream decodes on (0: low delay), kept across the sessions
    // of a stream while its pictures keep their size.
    int _streamFrameThreads = 0;
    int _streamPixels = 0;
    bool _pathLogged = false; // the stream's path has been said in the log
    // A path switch the chooser decided, made at the next IDR.
    std::optional<DecodePathChooser::Choice> _pendingSwitch;
    // The frame threads that streams of a size (in pixels) moved to, kept
    // across streams: a stream of that size starts on them.
    std::map<int, int> _pathsBySize;
    StillScreen _stillScreen;
    std::uint64_t _units = 0;        // samples handed to sessions
    std::uint64_t _heldFromUnit = 0; // the session on frame threads may hold pictures of units after this
    std::shared_ptr<const H264FormatDescription> _formatDescription;
    std::optional<NalUnit> _sequenceParameterSet;
    std::optional<NalUnit> _pictureParameterSet;
    bool _waitingForIDR = true;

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
};

} // namespace palimo::runner
