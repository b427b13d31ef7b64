#include "runner/video/h264_video_toolbox_decoder.h"

#include "engine/main_queue.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace palimo::runner {

namespace {

constexpr std::int64_t kSampleDurationUs = 1'000'000 / 30;

bool isParameterSet(int type)
{
    return type == 7 || type == 8;
}

} // namespace

H264VideoToolboxDecoder::H264VideoToolboxDecoder(std::shared_ptr<H264FrameTexture> texture,
                                                 engine::TextureRegistry &textureRegistry, std::int64_t textureId,
                                                 std::shared_ptr<MediaPlaybackClock> clock,
                                                 MediaEventHandler eventHandler,
                                                 H264DecompressionSession::Options sessionOptions)
    : _decodeQueue(makeMediaQueue("palimo.h264.decode")), _texture(std::move(texture)),
      _textureRegistry(textureRegistry), _textureId(textureId), _clock(std::move(clock)),
      _events(std::move(eventHandler)), _sessionOptions(sessionOptions)
{}

H264VideoToolboxDecoder::~H264VideoToolboxDecoder()
{
    // The session calls back into this object on its output thread; end it
    // before any member goes away.
    _session.reset();
}

void H264VideoToolboxDecoder::enqueue(engine::Bytes accessUnit, std::int64_t ptsUs)
{
    auto units = H264NalParser::splitAnnexB(accessUnit.span());
    bool hasParameterSets = false;
    bool hasIDR = false;
    for (const auto &unit : units) {
        const int type = H264NalParser::unitType(unit);
        hasParameterSets = hasParameterSets || isParameterSet(type);
        hasIDR = hasIDR || type == 5;
    }

    bool accepted = false;
    {
        std::lock_guard guard(_queueLock);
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
    }
    if (!accepted)
        return;

    std::weak_ptr<H264VideoToolboxDecoder> weak = weak_from_this();
    _decodeQueue->async([weak, units = std::move(units), ptsUs] {
        auto self = weak.lock();
        if (!self)
            return;
        self->_decode(units, ptsUs);
        std::lock_guard guard(self->_queueLock);
        self->_pendingAccessUnits = std::max(self->_pendingAccessUnits - 1, 0);
    });
}

int H264VideoToolboxDecoder::pendingAccessUnits() const
{
    std::lock_guard guard(_queueLock);
    return _pendingAccessUnits;
}

void H264VideoToolboxDecoder::reset()
{
    queueWeakStep<H264VideoToolboxDecoder>(*_decodeQueue, weak_from_this(),
                                           [](H264VideoToolboxDecoder &self) { self._resetDecoder(); });
}

void H264VideoToolboxDecoder::dispose()
{
    _decodeQueue->sync([this] {
        _events.markDisposed();
        _resetDecoder();
    });
}

void H264VideoToolboxDecoder::_decode(const std::vector<NalUnit> &units, std::int64_t ptsUs)
{
    if (_events.isDisposed())
        return;
    if (units.empty()) {
        _emitError("Received an H.264 packet without Annex B start codes");
        return;
    }

    bool changed = false;
    for (const auto &unit : units) {
        const int type = H264NalParser::unitType(unit);
        auto &stored = type == 7 ? _sequenceParameterSet : _pictureParameterSet;
        if (isParameterSet(type) && stored != unit) {
            stored = unit;
            changed = true;
        }
    }
    if (changed) {
        _endSession();
        _waitingForIDR = true;
        _emittedFirstFrame.store(false);
        _emit({{"event", "waitingForKeyframe"}});
    }

    std::vector<NalUnit> frameUnits;
    bool hasPicture = false;
    bool hasIDR = false;
    for (const auto &unit : units) {
        const int type = H264NalParser::unitType(unit);
        if (isParameterSet(type) || type == 9)
            continue;
        hasPicture = hasPicture || (type >= 1 && type <= 5);
        hasIDR = hasIDR || type == 5;
        frameUnits.push_back(unit);
    }
    if (frameUnits.empty() || !hasPicture)
        return;
    if (hasIDR)
        _waitingForIDR = false;
    else if (_waitingForIDR)
        return;

    auto failure = _ensureSession();
    if (!failure)
        failure = _decodeFrame(frameUnits, ptsUs);
    if (failure) {
        _waitingForIDR = true;
        _emitError(failure->text());
    }
}

std::optional<DecoderError> H264VideoToolboxDecoder::_ensureSession()
{
    if (_session)
        return std::nullopt;
    if (!_sequenceParameterSet || !_pictureParameterSet)
        return DecoderError{DecoderError::Kind::MissingParameterSets};

    std::shared_ptr<const H264FormatDescription> format;
    if (const int status = H264FormatDescription::create(*_sequenceParameterSet, *_pictureParameterSet, format);
        status != 0 || !format)
        return DecoderError{DecoderError::Kind::FormatDescription, status};

    // The session calls back with this decoder as its context without
    // holding it: the session always ends before the decoder does.
    auto output = [this](int status, std::shared_ptr<const AvFramePixelBuffer> image,
                         std::optional<std::int64_t> ptsUs) { didDecode(status, std::move(image), ptsUs.value_or(0)); };
    std::unique_ptr<H264DecompressionSession> session;
    if (const int status = H264DecompressionSession::create(format, output, _sessionOptions, session);
        status != 0 || !session)
        return DecoderError{DecoderError::Kind::HardwareDecoder, status};

    _formatDescription = std::move(format);
    _session = std::move(session);
    return std::nullopt;
}

std::optional<DecoderError> H264VideoToolboxDecoder::_decodeFrame(const std::vector<NalUnit> &frameUnits,
                                                                  std::int64_t ptsUs)
{
    if (!_session || !_formatDescription)
        return DecoderError{DecoderError::Kind::MissingSession};
    auto sample = H264NalParser::avccAccessUnit(frameUnits);
    // A decoder packet's size is an int, padding included.
    if (sample.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() - AV_INPUT_BUFFER_PADDING_SIZE))
        return DecoderError{DecoderError::Kind::BlockBuffer, AVERROR(ERANGE)};
    if (const int status = _session->decodeFrame(std::move(sample), ptsUs, kSampleDurationUs); status != 0)
        return DecoderError{DecoderError::Kind::Decode, status};
    return std::nullopt;
}

void H264VideoToolboxDecoder::didDecode(std::int32_t status, std::shared_ptr<const AvFramePixelBuffer> imageBuffer,
                                        std::int64_t ptsUs)
{
    if (status != 0) {
        _emitError("VideoToolbox decode failed (" + std::to_string(status) + ")");
        return;
    }
    if (!imageBuffer)
        return;
    const double delay = _clock->delay(ptsUs);
    if (delay < kLateFrameLimitSeconds)
        return;
    if (delay <= 0) {
        _present(std::move(imageBuffer));
        return;
    }
    const auto deadline =
        engine::DispatchQueue::Clock::now() +
        std::chrono::duration_cast<engine::DispatchQueue::Clock::duration>(std::chrono::duration<double>(delay));
    std::weak_ptr<H264VideoToolboxDecoder> weak = weak_from_this();
    _decodeQueue->asyncAfter(deadline, [weak, imageBuffer = std::move(imageBuffer)]() mutable {
        if (auto self = weak.lock())
            self->_present(std::move(imageBuffer));
    });
}

void H264VideoToolboxDecoder::_present(std::shared_ptr<const AvFramePixelBuffer> imageBuffer)
{
    if (_events.isDisposed())
        return;
    const int width = imageBuffer->width();
    const int height = imageBuffer->height();
    _texture->present(std::move(imageBuffer));
    std::weak_ptr<H264VideoToolboxDecoder> weak = weak_from_this();
    engine::postToMain([weak, width, height] {
        auto self = weak.lock();
        if (!self || self->_events.isDisposed())
            return;
        self->_textureRegistry.markFrameAvailable(self->_textureId);
        if (!self->_emittedFirstFrame.exchange(true))
            self->_events.deliverNow({{"event", "ready"},
                                      {"textureId", self->_textureId},
                                      {"width", static_cast<std::int64_t>(width)},
                                      {"height", static_cast<std::int64_t>(height)}});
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
    _formatDescription.reset();
}

void H264VideoToolboxDecoder::_resetDecoder()
{
    _endSession();
    _sequenceParameterSet.reset();
    _pictureParameterSet.reset();
    _waitingForIDR = true;
    _emittedFirstFrame.store(false);
    {
        std::lock_guard guard(_queueLock);
        _droppingUntilIDR = false;
    }
    _texture->clear();
}

void H264VideoToolboxDecoder::_emitError(const std::string &message) const
{
    _emit({{"event", "error"}, {"message", message}});
}

} // namespace palimo::runner
