#include "runner/video/h264_video_toolbox_decoder.h"

#include "engine/main_queue.h"
#include "engine/queue_retirement.h"
#include "runner/media/media_queue.h"
#include "runner/video/h264_nal_types.h"

#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <limits>

#include <malloc.h>

namespace palimo::runner {

Q_LOGGING_CATEGORY(lcVideoDecoder, "palimo.video.decoder")
// The way of a stream's first unit, for benchmarks: off unless the
// "palimo.trace.firstunit.info" rule turns it on.
Q_LOGGING_CATEGORY(lcFirstUnit, "palimo.trace.firstunit", QtWarningMsg)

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
    : _decodeQueue(engine::DispatchQueue::create("palimo.h264.decode")), _texture(texture), _textureId(textureId),
      _events(std::move(eventHandler)), _sessionOptions(std::move(sessionOptions)),
      _presenter(std::make_shared<PicturePresenter>(std::move(texture), textureRegistry, textureId, std::move(clock))),
      _pathChooser(std::make_shared<DecodePathChooser>(pathSettings)), _warmup(_decodeQueue, _sessionOptions)
{
    // Called on the presentation queue, and never once the destructor has
    // replaced it: `this` is alive for every call.
    _presenter->setReadyHandler([this](std::pair<int, int> size, std::uint64_t stream) {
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
    });
    _presenter->attach();
    _warmup.prepareNext();
    _warmup.warm();
}

H264VideoToolboxDecoder::~H264VideoToolboxDecoder()
{
    _presenter->setReadyHandler({});
    // The last reference may go on one of the decoder's queues' own threads,
    // so a session not ended by `dispose`, which waits for its output queue,
    // is retired (the queues retire themselves). The session holds this
    // decoder only weakly, so nothing reaches it once it is gone.
    engine::retire(std::shared_ptr<H264DecompressionSession>(std::move(_session)));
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

    // `enqueue` and the end of a stream both run on the main thread, so every
    // unit carries the stream it was accepted into.
    const std::uint64_t stream = _presenter->stream();
    const BacklogGate::Admission admission = _gate.admit(hasIDR, hasParameterSets);
    // Dropping waits for an IDR: asked for when it starts, and again while
    // it lasts (at the requests' own pace).
    if (admission.startedDropping || !admission.accepted)
        _requestKeyframe("the backlog overflowed", stream);
    if (!admission.accepted) {
        // The decoder is behind: evidence for the path, whatever its pictures measured.
        _pathChooser->noteRefused();
        return;
    }
    _markFirst(FirstUnitMark::Enqueued, "decodeVideo");

    std::weak_ptr<H264VideoToolboxDecoder> weak = weak_from_this();
    _decodeQueue->async([weak, units = std::move(units), ptsUs, stream] {
        auto self = weak.lock();
        if (!self)
            return;
        self->_decode(units, ptsUs, stream);
        self->_gate.finished();
    });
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
    qCInfo(lcVideoDecoder,
           "Video decoder: %llu access units refused by the backlog gate, %llu pictures dropped late, %llu presented",
           static_cast<unsigned long long>(refusedAccessUnits()), static_cast<unsigned long long>(latePictures()),
           static_cast<unsigned long long>(_texture->presentedCount()));
    _events.markDisposed();
    _endStream();
    // Holds the decoder strongly: the session must end before it goes.
    _decodeQueue->async([self = shared_from_this()] { self->_resetDecoder(); });
}

void H264VideoToolboxDecoder::_endStream()
{
    _presenter->endStream();
    _firstMarks.store(0);
}

void H264VideoToolboxDecoder::_markFirst(FirstUnitMark mark, const char *stage)
{
    // The way of a stream's first unit, for reading a run afterwards: once
    // per stream and stage, on the monotonic clock the benchmarks use.
    const auto bit = static_cast<unsigned>(mark);
    if (_firstMarks.fetch_or(bit) & bit)
        return;
    qCInfo(lcFirstUnit, "First unit: %s at %lld ns", stage, static_cast<long long>(steadyNs()));
}

void H264VideoToolboxDecoder::_requestKeyframe(const char *reason, std::uint64_t stream)
{
    if (!_isCurrent(stream) || !_keyframes.want())
        return;
    qCInfo(lcVideoDecoder, "Video decoder: asking the phone for a key frame (%s)", reason);
    _emit({{"event", "keyframeNeeded"}}, stream);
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
    _takeParameterSets(units, stream);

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
    if (hasIDR) {
        _waitingForIDR = false;
        _keyframes.gotIDR();
    } else if (_waitingForIDR) {
        // Only an IDR goes on from here: the phone is asked, which otherwise
        // sends one only at its own interval.
        _requestKeyframe("a picture came without the key frame it needs", stream);
        return;
    }
    // A path changes only at an IDR, which needs no picture from before it:
    // the switch the chooser decided waits for it (and asked the phone for it).
    if (hasIDR) {
        auto choice = std::exchange(_pendingSwitch, std::nullopt);
        if (!choice && _session)
            choice = _pathChooser->choose(_session->frameThreads());
        if (choice)
            _switchPath(*choice);
    }

    auto failure = _ensureSession(stream);
    if (!failure)
        failure = _decodeFrame(frameUnits, ptsUs, stream);
    if (failure) {
        _waitingForIDR = true;
        _emitError(failure->text(), stream);
        _requestKeyframe("a picture could not be decoded", stream);
        return;
    }
    if (!hasIDR && !_pendingSwitch && _session) {
        _pendingSwitch = _pathChooser->choose(_session->frameThreads());
        if (_pendingSwitch)
            _requestKeyframe("the decoding path changes at the next key frame", stream);
    }
}

bool H264VideoToolboxDecoder::_takeParameterSets(const std::vector<NalUnit> &units, std::uint64_t stream)
{
    bool changed = false;
    for (const auto &unit : units) {
        const int type = H264NalParser::unitType(unit);
        auto &stored = type == kNalSequenceParameterSet ? _sequenceParameterSet : _pictureParameterSet;
        if (isParameterSet(type) && stored != unit) {
            stored = unit;
            changed = true;
        }
    }
    if (!changed)
        return false;
    _endSession();
    _waitingForIDR = true;
    // Pictures of the ended session may still wait for their time: they are
    // shown, but only the new session's first picture says "ready", with its
    // own size.
    _presenter->readyFromSession(_sessionGeneration.fetch_add(1) + 1);
    _emit({{"event", "waitingForKeyframe"}}, stream);
    // Open the session now, so that the IDR that follows only decodes. A
    // failure is reported when that IDR retries.
    if (_sequenceParameterSet && _pictureParameterSet)
        _ensureSession(stream);
    return true;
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
        _warmup.fitFor(pixels);
        // A size that needed frame threads before starts on them, so that
        // its first seconds need no switch (and no key frame for one).
        const auto known = _pathsBySize.find(pixels);
        _streamFrameThreads = known == _pathsBySize.end() ? 0 : known->second;
        _pendingSwitch.reset();
        _pathChooser->restart();
    }
    const int path = _streamFrameThreads;
    H264DecompressionSession::Options options = _sessionOptions;
    options.frameThreads = path;
    options.onCost = [chooser = _pathChooser, path](std::int64_t ptsUs, std::int64_t costNs) {
        chooser->record(path, ptsUs, costNs);
    };
    bool wasPrepared = false;
    auto prepared = _warmup.take(path == 0, wasPrepared);
    std::unique_ptr<H264DecompressionSession> session;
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
        if (path == 0)
            qCInfo(lcVideoDecoder,
                   "Video decoder: the stream starts on the low-delay path until one thread cannot keep up (frame "
                   "threads up to %d)",
                   _pathChooser->maxThreads());
        else
            qCInfo(lcVideoDecoder,
                   "Video decoder: the stream starts on frame threads (%d), as a stream of its size needed before",
                   path);
    }
    _markFirst(FirstUnitMark::SessionReady, "session ready");
    return std::nullopt;
}

std::optional<DecoderError> H264VideoToolboxDecoder::_decodeFrame(const std::vector<NalUnit> &frameUnits,
                                                                  std::int64_t ptsUs, std::uint64_t stream)
{
    if (!_session || !_formatDescription)
        return DecoderError{DecoderError::Kind::MissingSession};
    auto sample = H264NalParser::avccAccessUnit(frameUnits);
    // A decoder packet's size is an int, padding included.
    if (sample.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() - AV_INPUT_BUFFER_PADDING_SIZE))
        return DecoderError{DecoderError::Kind::BlockBuffer, AVERROR(ERANGE)};
    const bool frameThreads = _session->frameThreads() >= 2;
    _stillScreen.timed(ptsUs);
    if (const int status = _session->decodeFrame(std::move(sample), ptsUs, kSampleDurationUs); status != 0)
        return DecoderError{DecoderError::Kind::Decode, status};
    const std::uint64_t unit = ++_units;
    if (frameThreads) {
        // No unit for a few frame intervals: the pictures the frame threads
        // hold would wait for the phone's next change, so they go out then.
        std::weak_ptr<H264VideoToolboxDecoder> weak = weak_from_this();
        _decodeQueue->asyncAfter(engine::DispatchQueue::Clock::now() + _stillScreen.pauseAfter(), [weak, stream, unit] {
            if (auto self = weak.lock())
                self->_giveOutHeldPictures(stream, unit);
        });
    }
    return std::nullopt;
}

void H264VideoToolboxDecoder::_giveOutHeldPictures(std::uint64_t stream, std::uint64_t unit)
{
    // Only after the stream's last unit, and once per pause. The session
    // keeps its references: the next unit decodes on them, nothing waits and
    // nothing is decoded again.
    if (!_isCurrent(stream) || unit != _units || _heldFromUnit >= unit || !_session)
        return;
    _heldFromUnit = unit;
    _session->giveOutHeldPictures();
}

void H264VideoToolboxDecoder::_switchPath(const DecodePathChooser::Choice &choice)
{
    qCInfo(lcVideoDecoder, "Video decoder: %s", choice.text().c_str());
    if (choice.frameThreads >= 2)
        _pathsBySize[_streamPixels] = choice.frameThreads;
    else
        _pathsBySize.erase(_streamPixels);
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
        _warmup.prepareNext();
    _presenter->submit(std::move(imageBuffer), ptsUs, stream, generation);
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
        _warmup.prepareNext();
        _warmup.warm();
    }
    _sequenceParameterSet.reset();
    _pictureParameterSet.reset();
    _waitingForIDR = true;
    // A new stream is measured anew, on the path its size needed before.
    _streamFrameThreads = 0;
    _streamPixels = 0;
    _pathLogged = false;
    _pendingSwitch.reset();
    _stillScreen.restart();
    _pathChooser->restart();
    _keyframes.restart();
    _gate.clearDropping();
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
