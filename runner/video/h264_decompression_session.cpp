#include "runner/video/h264_decompression_session.h"

#include "engine/dispatch_queue.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>

namespace palimo::runner {

namespace {

constexpr AVRational kMicroseconds{1, 1'000'000};

} // namespace

namespace {

// The decoder's settings, the same for a prepared decoder and a made one.
AvCodecContextPtr decoderContext(const AVCodec *codec, const H264DecompressionSession::Options &options)
{
    AvCodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
        return nullptr;
    context->pkt_timebase = kMicroseconds;
    if (options.frameThreads >= 2) {
        // For a stream one thread cannot keep up with: each thread decodes a
        // picture of its own, the output waits for the oldest. (libavcodec
        // takes no frame threads with the low-delay flag set.)
        context->thread_type = FF_THREAD_FRAME;
        context->thread_count = options.frameThreads;
        return context;
    }
    // Live video: a picture leaves the decoder as soon as it is decoded.
    // Slice threads keep that promise; frame threads would hold pictures back.
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = options.threadCount;
    return context;
}

// An avcC record with no parameter sets and 4-byte NAL lengths: it opens the
// decoder for length-prefixed samples; the stream's own avcC comes with the
// first sample as new extradata.
constexpr std::uint8_t kEmptyAvcc[] = {1, 100, 0, 31, 0xff, 0xe0, 0};

} // namespace

std::unique_ptr<H264DecompressionSession::Prepared>
H264DecompressionSession::prepare(Options options, std::shared_ptr<engine::DispatchQueue> outputQueue)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec)
        return nullptr;
    auto prepared = std::make_unique<Prepared>();
    prepared->context = decoderContext(codec, options);
    if (!prepared->context || setExtradata(*prepared->context, std::span<const std::uint8_t>(kEmptyAvcc)) < 0 ||
        prepared->threads.open(*prepared->context, codec) < 0)
        return nullptr;
    prepared->outputQueue = std::move(outputQueue); // null: `create` makes one
    return prepared;
}

int H264DecompressionSession::create(std::shared_ptr<const H264FormatDescription> format, OutputCallback output,
                                     Options options, std::unique_ptr<H264DecompressionSession> &out,
                                     std::unique_ptr<Prepared> prepared)
{
    if (!format)
        return AVERROR(EINVAL);
    options.maxQueuedSamples = std::max(1, options.maxQueuedSamples);
    std::shared_ptr<engine::DispatchQueue> outputQueue = prepared ? std::move(prepared->outputQueue) : nullptr;
    if (!outputQueue)
        outputQueue = engine::DispatchQueue::create("palimo.h264.out");
    // A prepared decoder takes the stream's avcC with the first sample; one
    // made here takes it now.
    AvCodecContextPtr context = prepared ? std::move(prepared->context) : nullptr;
    DecoderThreadClock threads = prepared ? std::move(prepared->threads) : DecoderThreadClock{};
    std::vector<std::uint8_t> firstExtradata;
    if (context) {
        firstExtradata = format->avcc();
    } else {
        const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (!codec)
            return AVERROR_DECODER_NOT_FOUND;
        context = decoderContext(codec, options);
        if (!context)
            return AVERROR(ENOMEM);
        if (const int status = setExtradata(*context, format->avcc()); status < 0)
            return status;
        if (const int status = threads.open(*context, codec); status < 0)
            return status;
    }
    out.reset(new H264DecompressionSession(std::move(context), std::move(threads), std::move(outputQueue),
                                           std::move(output), std::move(options), std::move(firstExtradata)));
    if (!out->_packet || !out->_frame) {
        out.reset();
        return AVERROR(ENOMEM);
    }
    return 0;
}

H264DecompressionSession::H264DecompressionSession(AvCodecContextPtr context, DecoderThreadClock threads,
                                                   std::shared_ptr<engine::DispatchQueue> outputQueue,
                                                   OutputCallback output, Options options,
                                                   std::vector<std::uint8_t> firstExtradata)
    : _output(std::move(output)), _options(std::move(options)), _threads(std::move(threads)),
      _context(std::move(context)), _threadsCpuNs(_threads.cpuNs()), _packet(makeAvPacket()), _frame(makeAvFrame()),
      _firstExtradata(std::move(firstExtradata)), _room(_options.maxQueuedSamples), _outputQueue(std::move(outputQueue))
{}

H264DecompressionSession::~H264DecompressionSession()
{
    // The queue is serial: once `invalidate` returns, every step of this
    // session has run. The queue, which the owner may share with other
    // sessions, retires itself with its last handle.
    invalidate();
}

int H264DecompressionSession::decodeFrame(std::vector<std::uint8_t> sample, std::int64_t ptsUs, std::int64_t durationUs)
{
    if (sample.empty())
        return AVERROR(EINVAL);
    if (_invalidated.load())
        return AVERROR_EXIT;
    // Back-pressure: the owner's queue waits here while the decoder is behind.
    _room.acquire();
    _outputQueue->async([this, sample = Sample{std::move(sample), ptsUs, durationUs}] {
        // The place is free once decoding starts: one sample decodes while
        // up to `maxQueuedSamples` wait.
        _room.release();
        if (!_invalidated.load())
            _decode(sample);
    });
    return 0;
}

void H264DecompressionSession::giveOutHeldPictures()
{
    if (_invalidated.load() || _options.frameThreads < 2)
        return;
    _outputQueue->async([this] {
        if (!_invalidated.load())
            _pushOutHeld();
    });
}

void H264DecompressionSession::finishDelayedFrames()
{
    if (_invalidated.load())
        return;
    _outputQueue->async([this] {
        if (!_invalidated.load())
            _drain();
    });
}

void H264DecompressionSession::waitForAsynchronousFrames()
{
    if (!_invalidated.load())
        _outputQueue->sync([] {});
}

void H264DecompressionSession::invalidate()
{
    if (_invalidated.exchange(true))
        return;
    // Steps still queued see the flag and skip; this waits for the one that
    // may be running.
    _outputQueue->sync([] {});
}

void H264DecompressionSession::_decode(const Sample &sample)
{
    if (av_new_packet(_packet.get(), static_cast<int>(sample.data.size())) < 0) {
        _output(AVERROR(ENOMEM), nullptr, sample.ptsUs);
        return;
    }
    std::memcpy(_packet->data, sample.data.data(), sample.data.size());
    if (!_firstExtradata.empty()) {
        std::uint8_t *side = av_packet_new_side_data(_packet.get(), AV_PKT_DATA_NEW_EXTRADATA, _firstExtradata.size());
        if (!side) {
            av_packet_unref(_packet.get());
            _output(AVERROR(ENOMEM), nullptr, sample.ptsUs);
            return;
        }
        std::memcpy(side, _firstExtradata.data(), _firstExtradata.size());
        _firstExtradata.clear();
    }
    _packet->pts = sample.ptsUs;
    _packet->dts = AV_NOPTS_VALUE;
    _packet->duration = sample.durationUs;
    _packet->time_base = kMicroseconds;
    // What decoding costs, without what the pictures' delivery takes.
    auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration decoding{};
    const int status = avcodec_send_packet(_context.get(), _packet.get());
    av_packet_unref(_packet.get());
    if (status < 0) {
        _output(status, nullptr, sample.ptsUs);
        return;
    }
    while (avcodec_receive_frame(_context.get(), _frame.get()) == 0) {
        decoding += std::chrono::steady_clock::now() - started;
        _deliver(*_frame);
        started = std::chrono::steady_clock::now();
    }
    decoding += std::chrono::steady_clock::now() - started;
    if (_options.onCost) {
        std::int64_t costNs = std::chrono::duration_cast<std::chrono::nanoseconds>(decoding).count();
        if (_options.frameThreads >= 2) {
            const std::int64_t spent = _threads.cpuNs();
            costNs = std::max<std::int64_t>(spent - _threadsCpuNs, 0);
            _threadsCpuNs = spent;
        }
        _options.onCost(sample.ptsUs, costNs);
    }
}

void H264DecompressionSession::_pushOutHeld()
{
    // Frame threads give out a picture each time a later sample goes in. An
    // access unit delimiter alone is such a sample that decodes to nothing
    // and changes no reference: one per held picture gives them all out.
    // For that one submission the decoder skips what holds no picture, so
    // the empty unit is no error (skip_frame reaches only the threads a
    // sample goes to while it is set).
    constexpr std::uint8_t kDelimiter[] = {0, 0, 0, 2, 0x09, 0xF0}; // 4-byte length, then the NAL
    const AVDiscard skip = _context->skip_frame;
    _context->skip_frame = AVDISCARD_NONREF;
    for (int held = 1; held < _options.frameThreads; ++held) {
        if (av_new_packet(_packet.get(), sizeof kDelimiter) < 0)
            break;
        std::memcpy(_packet->data, kDelimiter, sizeof kDelimiter);
        _packet->pts = AV_NOPTS_VALUE;
        _packet->dts = AV_NOPTS_VALUE;
        const int status = avcodec_send_packet(_context.get(), _packet.get());
        av_packet_unref(_packet.get());
        if (status < 0)
            break;
        while (avcodec_receive_frame(_context.get(), _frame.get()) == 0)
            _deliver(*_frame);
    }
    _context->skip_frame = skip;
    // What the pushed samples took is no picture's cost.
    _threadsCpuNs = _threads.cpuNs();
}

void H264DecompressionSession::_drain()
{
    if (avcodec_send_packet(_context.get(), nullptr) == 0) {
        while (avcodec_receive_frame(_context.get(), _frame.get()) == 0)
            _deliver(*_frame);
    }
    // A drained decoder only accepts new samples after a flush.
    avcodec_flush_buffers(_context.get());
}

void H264DecompressionSession::_deliver(AVFrame &frame)
{
    const std::optional<std::int64_t> ptsUs =
        frame.pts == AV_NOPTS_VALUE ? std::nullopt : std::optional<std::int64_t>(frame.pts);
    AvFramePtr owned = makeAvFrame();
    if (!owned) {
        av_frame_unref(&frame);
        _output(AVERROR(ENOMEM), nullptr, ptsUs);
        return;
    }
    if (VideoRangeConverter::accepts(frame)) {
        // Full-range 4:2:0, a phone encoder's common choice: the texture holds
        // video range, and a table does that far cheaper than libswscale.
        const int status = _rangeConverter.convert(frame, *owned);
        av_frame_unref(&frame);
        if (status < 0) {
            _output(status, nullptr, ptsUs);
            return;
        }
    } else if (frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_NV12) {
        av_frame_move_ref(owned.get(), &frame);
    } else {
        // 4:2:2, 4:4:4 or high bit depth: convert once, so that the renderer
        // always gets one of its two video-range layouts.
        const int status = _convertToI420(frame, *owned);
        av_frame_unref(&frame);
        if (status < 0) {
            _output(status, nullptr, ptsUs);
            return;
        }
    }
    auto image = AvFramePixelBuffer::adopting(std::move(owned));
    const int status = image ? 0 : AVERROR(EINVAL);
    _output(status, std::move(image), ptsUs);
}

int H264DecompressionSession::_convertToI420(const AVFrame &source, AVFrame &target)
{
    target.format = AV_PIX_FMT_YUV420P;
    target.width = source.width;
    target.height = source.height;
    target.pts = source.pts;
    target.colorspace = source.colorspace;
    target.color_range = AVCOL_RANGE_MPEG;
    if (const int status = av_frame_get_buffer(&target, 0); status < 0)
        return status;
    // The "J" formats are full-range variants; name the range explicitly
    // instead of relying on the deprecated formats.
    auto format = static_cast<AVPixelFormat>(source.format);
    bool fullRange = source.color_range == AVCOL_RANGE_JPEG;
    const std::pair<AVPixelFormat, AVPixelFormat> fullRangeFormats[] = {{AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P},
                                                                        {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P},
                                                                        {AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P}};
    for (const auto &[full, plain] : fullRangeFormats) {
        if (format == full) {
            format = plain;
            fullRange = true;
        }
    }
    // Ranges are set before the context picks its conversion path.
    if (!_converter || _converterInput != std::tuple(source.width, source.height, format, fullRange)) {
        _converter.reset(sws_alloc_context());
        if (!_converter)
            return AVERROR(ENOMEM);
        av_opt_set_int(_converter.get(), "srcw", source.width, 0);
        av_opt_set_int(_converter.get(), "srch", source.height, 0);
        av_opt_set_int(_converter.get(), "src_format", format, 0);
        av_opt_set_int(_converter.get(), "src_range", fullRange ? 1 : 0, 0);
        av_opt_set_int(_converter.get(), "dstw", source.width, 0);
        av_opt_set_int(_converter.get(), "dsth", source.height, 0);
        av_opt_set_int(_converter.get(), "dst_format", AV_PIX_FMT_YUV420P, 0);
        av_opt_set_int(_converter.get(), "dst_range", 0, 0);
        av_opt_set_int(_converter.get(), "sws_flags", SWS_BILINEAR, 0);
        if (const int status = sws_init_context(_converter.get(), nullptr, nullptr); status < 0) {
            _converter.reset();
            return status;
        }
        _converterInput = std::tuple(source.width, source.height, format, fullRange);
    }
    sws_scale(_converter.get(), source.data, source.linesize, 0, source.height, target.data, target.linesize);
    return 0;
}

} // namespace palimo::runner
