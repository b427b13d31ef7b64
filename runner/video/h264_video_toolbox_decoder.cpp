#include "runner/video/h264_video_toolbox_decoder.h"

#include "engine/queue_retirement.h"
#include "runner/media/media_queue.h"
#include "runner/video/h264_nal_types.h"
#include "runner/video/warm_memory.h"

#include "engine/main_queue.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <limits>

#include <malloc.h>

namespace palimo::runner {

namespace {

constexpr std::int64_t kSampleDurationUs = 1'000'000 / 30;

bool isParameterSet(int type)
{
    return type == kNalSequenceParameterSet || type == kNalPictureParameterSet;
}

std::int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

H264VideoToolboxDecoder::H264VideoToolboxDecoder(std::shared_ptr<H264FrameTexture> texture,
                                                 engine::TextureRegistry &textureRegistry, std::int64_t textureId,
                                                 std::shared_ptr<MediaPlaybackClock> clock,
                                                 MediaEventHandler eventHandler,
                                                 H264DecompressionSession::Options sessionOptions,
                                                 DecodePathChooser::Settings pathSettings)
    : _decodeQueue(std::make_shared<engine::DispatchQueue>("palimo.h264.decode")),
      _presentQueue(std::make_shared<engine::DispatchQueue>("palimo.h264.present")),
      _convertQueue(std::make_shared<engine::DispatchQueue>("palimo.h264.convert")), _texture(std::move(texture)),
      _textureRegistry(textureRegistry), _textureId(textureId), _clock(std::move(clock)),
      _events(std::move(eventHandler)), _sessionOptions(std::move(sessionOptions)),
      _rasterizer(std::make_shared<FrameRasterizer>(_texture, textureRegistry, textureId, _presentQueue)),
      _pathChooser(std::make_shared<DecodePathChooser>(pathSettings))
{
    _rasterizer->attach();
    _prepareNextSession();
    _warmOutputThread();
}

void H264VideoToolboxDecoder::_warmOutputThread()
{
    _outputQueue->async([bytes = _warmBytes] { warmThreadMemory(bytes); });
}

void H264VideoToolboxDecoder::_prepareNextSession()
{
    // Queued, so that it runs behind the units already waiting.
    _decodeQueue->async([slot = _nextSession, options = _sessionOptions, queue = _outputQueue] {
        if (!slot->prepared)
            slot->prepared = H264DecompressionSession::prepare(options, queue);
    });
}

H264VideoToolboxDecoder::~H264VideoToolboxDecoder()
{
    // The last reference may go on one of these queues' own threads, so they
    // (and a session not ended by `dispose`, which joins its output queue)
    // are retired. The session holds this decoder only weakly, so nothing
    // reaches it once it is gone.
    auto &retirement = engine::QueueRetirement::process();
    retirement.retire(std::shared_ptr<H264DecompressionSession>(std::move(_session)));
    retirement.retire(std::move(_nextSession)); // its decoder holds the output queue too
    retirement.retire(std::move(_outputQueue));
    retirement.retire(std::move(_decodeQueue));
    retirement.retire(std::move(_presentQueue));
    retirement.retire(std::move(_convertQueue));
}

void H264VideoToolboxDecoder::enqueue(engine::Bytes accessUnit, std::int64_t ptsUs)
{
    auto units = H264NalParser::splitAnnexB(accessUnit.span());
    bool hasParameterSets = false;
    bool hasIDR = false;
    for (const auto &unit : units) {
        const int type = H264NalParser::unitType(unit);
        hasParameterSets = hasParameterSets || isParameterSet(type);
        hasIDR = hasIDR || type == kNalIdrSlice;
    }

    bool accepted = false;
    std::uint64_t stream = 0;
    {
        std::lock_guard guard(_queueLock);
        stream = _stream.load();
        if (_droppingUntilIDR && !hasIDR && !hasParameterSets) {
            accepted = false;
        } else if (_pendingAccessUnits >= kMaxPendingAccessUnits) {
            _droppingUntilIDR = true;
            if (hasIDR) {
                _droppingUntilIDR = false;
                accepted = true;
            } else {
                accepted = hasParameterSets;
            }
        } else {
            if (hasIDR)
                _droppingUntilIDR = false;
            accepted = true;
        }
        if (accepted)
            ++_pendingAccessUnits;
        else
            ++_refusedAccessUnits;
    }
    if (!accepted)
        return;
    _markFirst(FirstUnitMark::Enqueued, "decodeVideo");

    std::weak_ptr<H264VideoToolboxDecoder> weak = weak_from_this();
    _decodeQueue->async([weak, units = std::move(units), ptsUs, stream] {
        auto self = weak.lock();
        if (!self)
            return;
        self->_decode(units, ptsUs, stream);
        std::lock_guard guard(self->_queueLock);
        self->_pendingAccessUnits = std::max(self->_pendingAccessUnits - 1, 0);
    });
}

int H264VideoToolboxDecoder::pendingAccessUnits() const
{
    std::lock_guard guard(_queueLock);
    return _pendingAccessUnits;
}

std::uint64_t H264VideoToolboxDecoder::refusedAccessUnits() const
{
    std::lock_guard guard(_queueLock);
    return _refusedAccessUnits;
}

void H264VideoToolboxDecoder::reset()
{
    _endStream();
    queueWeakStep<H264VideoToolboxDecoder>(*_decodeQueue, weak_from_this(),
                                           [](H264VideoToolboxDecoder &self) { self._resetDecoder(); });
}

void H264VideoToolboxDecoder::dispose()
{
    // What became of the pictures, for reading a run afterwards.
    qInfo("Video decoder: %llu access units refused by the backlog gate, %llu pictures dropped late, %llu presented",
          static_cast<unsigned long long>(refusedAccessUnits()), static_cast<unsigned long long>(latePictures()),
          static_cast<unsigned long long>(_texture->presentedCount()));
    _events.markDisposed();
    _endStream();
    // Holds the decoder strongly: the session must end before it goes.
    _decodeQueue->async([self = shared_from_this()] { self->_resetDecoder(); });
}

void H264VideoToolboxDecoder::_endStream()
{
    {
        // Taken with the queue lock so that `enqueue` tags every unit with
        // the stream it was accepted into.
        std::lock_guard queueGuard(_queueLock);
        std::lock_guard presentGuard(_presentLock);
        _stream.fetch_add(1);
        _readySize.reset();
        _texture->clear();
    }
    _firstMarks.store(0);
}

void H264VideoToolboxDecoder::_markFirst(FirstUnitMark mark, const char *stage)
{
    // The way of a stream's first unit, for reading a run afterwards: once
    // per stream and stage, on the monotonic clock the benchmarks use.
    const auto bit = static_cast<unsigned>(mark);
    if (_firstMarks.fetch_or(bit) & bit)
        return;
    qInfo("First unit: %s at %lld ns", stage, static_cast<long long>(steadyNs()));
}

void H264VideoToolboxDecoder::_decode(const std::vector<NalUnit> &units, std::int64_t ptsUs, std::uint64_t stream)
{
    // Units of an ended stream: the reset queued behind them discards
    // whatever they would set up.
    if (!_isCurrent(stream))
        return;
    if (units.empty()) {
        _emitError("Received an H.264 packet without Annex B start codes", stream);
        return;
    }

    bool changed = false;
    for (const auto &unit : units) {
        const int type = H264NalParser::unitType(unit);
        auto &stored = type == kNalSequenceParameterSet ? _sequenceParameterSet : _pictureParameterSet;
        if (isParameterSet(type) && stored != unit) {
            stored = unit;
            changed = true;
        }
    }
    if (changed) {
        _endSession();
        _waitingForIDR = true;
        // The kept samples are of the old parameter sets: no pause may
        // rebuild from them.
        _sinceIDR.clear();
        _sinceIDRBytes = 0;
        _sinceIDRComplete = false;
        {
            // Pictures of the ended session may still wait for their time:
            // they are shown, but only the new session's first picture says
            // "ready", with its own size.
            std::lock_guard guard(_presentLock);
            _readyFromSession = _sessionGeneration.fetch_add(1) + 1;
            _readySize.reset();
        }
        _emit({{"event", "waitingForKeyframe"}}, stream);
        // Open the session now, so that the IDR that follows only decodes.
        // A failure is reported when that IDR retries.
        if (_sequenceParameterSet && _pictureParameterSet)
            _ensureSession(stream);
    }

    std::vector<NalUnit> frameUnits;
    bool hasPicture = false;
    bool hasIDR = false;
    for (const auto &unit : units) {
        const int type = H264NalParser::unitType(unit);
        if (isParameterSet(type) || type == kNalAccessUnitDelimiter)
            continue;
        hasPicture = hasPicture || isPictureSlice(type);
        hasIDR = hasIDR || type == kNalIdrSlice;
        frameUnits.push_back(unit);
    }
    if (frameUnits.empty() || !hasPicture)
        return;
    if (hasIDR)
        _waitingForIDR = false;
    else if (_waitingForIDR)
        return;
    // A path changes only at an IDR, which needs no picture from before it.
    if (hasIDR && _session) {
        if (const auto choice = _pathChooser->choose(_session->frameThreads()))
            _switchPath(*choice);
    }

    auto failure = _ensureSession(stream);
    if (!failure)
        failure = _decodeFrame(frameUnits, ptsUs, hasIDR, stream);
    if (failure) {
        _waitingForIDR = true;
        _emitError(failure->text(), stream);
    }
}

std::optional<DecoderError> H264VideoToolboxDecoder::_ensureSession(std::uint64_t stream)
{
    if (_session)
        return std::nullopt;
    if (!_sequenceParameterSet || !_pictureParameterSet)
        return DecoderError{DecoderError::Kind::MissingParameterSets};

    std::shared_ptr<const H264FormatDescription> format;
    if (const int status = H264FormatDescription::create(*_sequenceParameterSet, *_pictureParameterSet, format);
        status != 0 || !format)
        return DecoderError{DecoderError::Kind::FormatDescription, status};

    // A session lives within one stream: the reset that ends the stream ends
    // the session before any unit of the next stream is decoded.
    std::weak_ptr<H264VideoToolboxDecoder> weak = weak_from_this();
    auto output = [weak, stream, generation = _sessionGeneration.load()](
                      int status, std::shared_ptr<const AvFramePixelBuffer> image, std::optional<std::int64_t> ptsUs) {
        if (auto self = weak.lock())
            self->_didDecode(status, std::move(image), ptsUs.value_or(0), stream, generation);
    };
    // A stream of another size is measured anew; a rotation keeps its path.
    if (const int pixels = format->codedWidth() * format->codedHeight(); pixels != _streamPixels) {
        _streamPixels = pixels;
        // A decoder's first IDR takes about 2.7 bytes a pixel of new memory.
        _warmBytes = std::clamp<std::size_t>(3 * static_cast<std::size_t>(pixels), 16 << 20, 48 << 20);
        _streamFrameThreads = 0;
        _pathChooser->restart();
    }
    const int path = _streamFrameThreads;
    H264DecompressionSession::Options options = _sessionOptions;
    options.frameThreads = path;
    options.onCost = [chooser = _pathChooser, path](std::int64_t ptsUs, std::int64_t costNs) {
        chooser->record(path, ptsUs, costNs);
    };
    std::unique_ptr<H264DecompressionSession> session;
    // The decoder opened ahead is one of the low-delay path.
    auto prepared = path == 0 ? std::move(_nextSession->prepared) : nullptr;
    const bool wasPrepared = prepared != nullptr;
    if (!prepared) {
        prepared = std::make_unique<H264DecompressionSession::Prepared>();
        prepared->outputQueue = _outputQueue;
    }
    if (const int status = H264DecompressionSession::create(format, output, options, session, std::move(prepared));
        status != 0 || !session)
        return DecoderError{DecoderError::Kind::HardwareDecoder, status};
    // One for the session after this one (a rotation's new parameter sets),
    // made once this one's first picture is out.
    if (wasPrepared && !_events.isDisposed())
        _prepareAfterPicture.store(true);

    _formatDescription = std::move(format);
    _session = std::move(session);
    _sessionOpen.store(true);
    _frameThreads.store(path);
    _pathChooser->begin(path);
    if (!_pathLogged) {
        _pathLogged = true;
        qInfo("Video decoder: %s, on the low-delay path until one thread cannot keep up (frame threads up to %d)",
              path == 0 ? "the stream starts" : "the stream goes on", _pathChooser->maxThreads());
    }
    _markFirst(FirstUnitMark::SessionReady, "session ready");
    return std::nullopt;
}

std::optional<DecoderError> H264VideoToolboxDecoder::_decodeFrame(const std::vector<NalUnit> &frameUnits,
                                                                  std::int64_t ptsUs, bool idr, std::uint64_t stream)
{
    if (!_session || !_formatDescription)
        return DecoderError{DecoderError::Kind::MissingSession};
    auto sample = H264NalParser::avccAccessUnit(frameUnits);
    // A decoder packet's size is an int, padding included.
    if (sample.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() - AV_INPUT_BUFFER_PADDING_SIZE))
        return DecoderError{DecoderError::Kind::BlockBuffer, AVERROR(ERANGE)};
    const bool frameThreads = _session->frameThreads() >= 2;
    if (frameThreads) {
        if (idr) {
            _sinceIDR.clear();
            _sinceIDRBytes = 0;
            _sinceIDRComplete = true;
        }
        // A phone's group of pictures is seconds long; beyond this a pause
        // leaves the held pictures until the next unit.
        constexpr std::size_t kMostKeptBytes = 64 << 20;
        if (_sinceIDRComplete && _sinceIDRBytes + sample.size() <= kMostKeptBytes) {
            _sinceIDR.push_back({sample, ptsUs});
            _sinceIDRBytes += sample.size();
        } else {
            _sinceIDRComplete = false;
        }
    }
    if (_lastPtsUs >= 0 && ptsUs > _lastPtsUs)
        _intervalUs = ptsUs - _lastPtsUs;
    _lastPtsUs = ptsUs;
    if (const int status = _session->decodeFrame(std::move(sample), ptsUs, kSampleDurationUs); status != 0)
        return DecoderError{DecoderError::Kind::Decode, status};
    const std::uint64_t unit = ++_units;
    if (frameThreads) {
        // No unit for a few frame intervals: the pictures the frame threads
        // hold would wait for the phone's next change, so they go out now.
        const auto idle = std::chrono::microseconds(std::clamp<std::int64_t>(5 * _intervalUs / 2, 20'000, 60'000));
        std::weak_ptr<H264VideoToolboxDecoder> weak = weak_from_this();
        _decodeQueue->asyncAfter(engine::DispatchQueue::Clock::now() + idle, [weak, stream, unit] {
            if (auto self = weak.lock())
                self->_giveOutHeldPictures(stream, unit);
        });
    }
    return std::nullopt;
}

void H264VideoToolboxDecoder::_giveOutHeldPictures(std::uint64_t stream, std::uint64_t unit)
{
    // Only after the stream's last unit, and once per pause.
    if (!_isCurrent(stream) || unit != _units || _heldFromUnit >= unit || !_session || _session->frameThreads() < 2 ||
        !_sinceIDRComplete || _sinceIDR.empty())
        return;
    _heldFromUnit = unit;
    // Draining gives out every picture, and leaves the decoder without its
    // references: a new session on the same path rebuilds them from the IDR,
    // quietly, so that the next unit decodes as if nothing had happened.
    // The cost is one group of pictures decoded again while the phone pauses.
    _endSession();
    if (_ensureSession(stream))
        return;
    for (const KeptSample &kept : _sinceIDR)
        _session->decodeFrame(kept.data, kept.ptsUs, kSampleDurationUs, true);
}

void H264VideoToolboxDecoder::_switchPath(const DecodePathChooser::Choice &choice)
{
    _sinceIDR.clear();
    _sinceIDRBytes = 0;
    _sinceIDRComplete = false;
    qInfo("Video decoder: %s", choice.text().c_str());
    // The old session gives out the pictures it holds, in order, before the
    // IDR goes to the new one.
    _endSession();
    _streamFrameThreads = choice.frameThreads;
    _pathSwitches.fetch_add(1);
}

void H264VideoToolboxDecoder::didDecode(std::int32_t status, std::shared_ptr<const AvFramePixelBuffer> imageBuffer,
                                        std::int64_t ptsUs, std::uint64_t stream)
{
    _didDecode(status, std::move(imageBuffer), ptsUs, stream, _sessionGeneration.load());
}

void H264VideoToolboxDecoder::_didDecode(std::int32_t status, std::shared_ptr<const AvFramePixelBuffer> imageBuffer,
                                         std::int64_t ptsUs, std::uint64_t stream, std::uint64_t generation)
{
    if (!_isCurrent(stream))
        return;
    if (status != 0) {
        _emitError("VideoToolbox decode failed (" + std::to_string(status) + ")", stream);
        return;
    }
    if (!imageBuffer)
        return;
    _markFirst(FirstUnitMark::FirstPicture, "first picture out of the decoder");
    if (_prepareAfterPicture.exchange(false) && !_events.isDisposed())
        _prepareNextSession();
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
    std::weak_ptr<H264VideoToolboxDecoder> weak = weak_from_this();
    _waitingConversions.fetch_add(1);
    _convertQueue->async([weak, frame = std::move(imageBuffer), deadline, stream, generation]() mutable {
        if (auto self = weak.lock())
            self->_convert(std::move(frame), deadline, stream, generation);
    });
}

void H264VideoToolboxDecoder::_convert(std::shared_ptr<const AvFramePixelBuffer> imageBuffer,
                                       engine::DispatchQueue::Clock::time_point deadline, std::uint64_t stream,
                                       std::uint64_t generation)
{
    const bool newerWaiting = _waitingConversions.fetch_sub(1) > 1;
    if (!_isCurrent(stream))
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
    std::weak_ptr<H264VideoToolboxDecoder> weak = weak_from_this();
    _presentQueue->asyncAfter(
        deadline, [weak, frame = std::move(imageBuffer), drawn = std::move(drawn), stream, generation]() mutable {
            if (auto self = weak.lock())
                self->_present(std::move(frame), std::move(drawn), stream, generation);
        });
}

void H264VideoToolboxDecoder::_present(std::shared_ptr<const AvFramePixelBuffer> imageBuffer,
                                       std::shared_ptr<const engine::PixelBuffer> picture, std::uint64_t stream,
                                       std::uint64_t generation)
{
    if (!_isCurrent(stream))
        return;
    // Outside the lock, which the main thread takes to end a stream: a
    // picture not converted yet (due at once, or the view's size changed)
    // is converted here.
    picture = _rasterizer->rasterize(imageBuffer, std::move(picture));
    const std::pair size(imageBuffer->width(), imageBuffer->height());
    bool sendReady = false;
    {
        std::lock_guard guard(_presentLock);
        if (!_isCurrent(stream))
            return;
        _texture->present(std::move(imageBuffer), std::move(picture));
        // "ready" carries the size of the picture it comes with; a picture of
        // another size (a rotation) sends it again. A picture of a session
        // ended by new parameter sets sends none.
        if (generation >= _readyFromSession && _readySize != size) {
            _readySize = size;
            sendReady = true;
        }
    }
    _textureRegistry.markFrameAvailable(_textureId);
    if (!sendReady)
        return;
    std::weak_ptr<H264VideoToolboxDecoder> weak = weak_from_this();
    engine::postToMain([weak, size, stream] {
        auto self = weak.lock();
        if (!self || !self->_isCurrent(stream))
            return;
        self->_events.deliverNow({{"event", "ready"},
                                  {"textureId", self->_textureId},
                                  {"width", static_cast<std::int64_t>(size.first)},
                                  {"height", static_cast<std::int64_t>(size.second)}});
    });
}

void H264VideoToolboxDecoder::_endSession()
{
    if (_session) {
        _session->finishDelayedFrames();
        _session->waitForAsynchronousFrames();
        _session->invalidate();
    }
    _session.reset();
    _sessionOpen.store(false);
    _frameThreads.store(0);
    _formatDescription.reset();
}

void H264VideoToolboxDecoder::_resetDecoder()
{
    _endSession();
    // A session's pictures come from the allocator's arena heaps (glibc
    // serves blocks of their size there once one such block was freed), and
    // freed heap pages stay resident until the allocator is asked to return
    // them: each stop and play left 10 to 25 MiB more resident. Returning them
    // costs a few milliseconds here, once per stream.
    malloc_trim(0);
    // The next stream's parameter sets find a decoder ready, and its first
    // IDR memory that is resident.
    if (!_events.isDisposed()) {
        _prepareNextSession();
        _warmOutputThread();
    }
    _sequenceParameterSet.reset();
    _pictureParameterSet.reset();
    _waitingForIDR = true;
    // A new stream starts on the low-delay path and is measured anew.
    _streamFrameThreads = 0;
    _streamPixels = 0;
    _pathLogged = false;
    _sinceIDR.clear();
    _sinceIDRBytes = 0;
    _sinceIDRComplete = false;
    _lastPtsUs = -1;
    _pathChooser->restart();
    {
        std::lock_guard guard(_queueLock);
        _droppingUntilIDR = false;
    }
}

void H264VideoToolboxDecoder::_emit(engine::ValueMap event, std::uint64_t stream) const
{
    // Checked again on arrival: a step that was running when the stream
    // ended must not report into the next one.
    std::weak_ptr<const H264VideoToolboxDecoder> weak = weak_from_this();
    engine::postToMain([weak, stream, event = std::move(event)] {
        if (auto self = weak.lock(); self && self->_isCurrent(stream))
            self->_events.deliverNow(event);
    });
}

void H264VideoToolboxDecoder::_emitError(const std::string &message, std::uint64_t stream) const
{
    _emit({{"event", "error"}, {"message", message}}, stream);
}

} // namespace palimo::runner
