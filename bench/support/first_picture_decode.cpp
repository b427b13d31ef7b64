#include "first_picture_decode.h"

#include "process_figures.h"
#include "runner/video/h264_decompression_session.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QStringList>

#include <algorithm>
#include <chrono>

namespace palimo::bench {

namespace {

using Clock = std::chrono::steady_clock;

runner::AvCodecContextPtr openDecoder(const DecoderSetting &setting)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec)
        return nullptr;
    runner::AvCodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
        return nullptr;
    context->thread_count = setting.threadCount;
    context->thread_type = setting.threadType;
    if (setting.lowDelay)
        context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return nullptr;
    return context;
}

// Sends one unit (the parameter sets ahead of it when given); whether a picture came out.
bool sendUnit(AVCodecContext &context, AVPacket &packet, AVFrame &frame, const test::ByteVector &head,
              const test::ByteVector &unit)
{
    if (av_new_packet(&packet, int(head.size() + unit.size())) < 0)
        return false;
    std::copy(head.begin(), head.end(), packet.data);
    std::copy(unit.begin(), unit.end(), packet.data + head.size());
    const int sent = avcodec_send_packet(&context, &packet);
    av_packet_unref(&packet);
    if (sent < 0)
        return false;
    const bool out = avcodec_receive_frame(&context, &frame) == 0;
    av_frame_unref(&frame);
    return out;
}

bool drainOne(AVCodecContext &context, AVFrame &frame)
{
    if (avcodec_send_packet(&context, nullptr) < 0)
        return false;
    const bool out = avcodec_receive_frame(&context, &frame) == 0;
    av_frame_unref(&frame);
    return out;
}

QString threadTypeName(int type)
{
    QStringList names;
    if (type & FF_THREAD_FRAME)
        names << QStringLiteral("frame");
    if (type & FF_THREAD_SLICE)
        names << QStringLiteral("slice");
    return names.isEmpty() ? QStringLiteral("no") : names.join('+');
}

} // namespace

QString DecoderSetting::description() const
{
    return QStringLiteral("%1 thread%2, %3 threads%4%5")
        .arg(threadCount)
        .arg(threadCount == 1 ? "" : "s")
        .arg(threadTypeName(threadType))
        .arg(activeThreadType != 0 && activeThreadType != threadType
                 ? QStringLiteral(" (%1 taken up)").arg(threadTypeName(activeThreadType))
                 : QString())
        .arg(lowDelay ? ", low delay" : "");
}

DecoderSetting oneThreadSetting()
{
    return {1, FF_THREAD_SLICE, 0, true};
}

std::optional<DecoderSetting> programDecoderSetting()
{
    const auto prepared = runner::H264DecompressionSession::prepare(runner::H264DecompressionSession::Options{});
    if (!prepared || !prepared->context)
        return std::nullopt;
    const AVCodecContext &context = *prepared->context;
    // An opened decoder holds the thread count it took (one per core for 0).
    return DecoderSetting{context.thread_count, context.thread_type, context.active_thread_type,
                          (context.flags & AV_CODEC_FLAG_LOW_DELAY) != 0};
}

std::optional<FirstPictureDecode> decodeFirstPicture(const test::ByteVector &parameterSets,
                                                     const std::vector<test::ByteVector> &units,
                                                     const DecoderSetting &setting, int decoders)
{
    runner::AvPacketPtr packet = runner::makeAvPacket();
    runner::AvFramePtr frame = runner::makeAvFrame();
    if (units.empty() || !packet || !frame)
        return std::nullopt;
    FirstPictureDecode result;
    std::vector<double> times;
    for (int i = 0; i < decoders; ++i) {
        const runner::AvCodecContextPtr context = openDecoder(setting);
        if (!context)
            return std::nullopt;
        const auto start = Clock::now();
        const bool out =
            sendUnit(*context, *packet, *frame, parameterSets, units.front()) || drainOne(*context, *frame);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!out)
            return std::nullopt;
        times.push_back(ms);
    }
    result.decoders = int(times.size());
    result.firstMs = times.front();
    result.medianMs = percentile(times, 0.5);
    result.minMs = percentile(times, 0.0);

    // The delay: units in, undrained, until the first picture comes out.
    const runner::AvCodecContextPtr context = openDecoder(setting);
    if (!context)
        return std::nullopt;
    result.delayFrames = -1;
    for (std::size_t i = 0; i < units.size() && i < 64; ++i) {
        if (sendUnit(*context, *packet, *frame, i == 0 ? parameterSets : test::ByteVector{}, units[i])) {
            result.delayFrames = int(i);
            break;
        }
    }
    return result;
}

} // namespace palimo::bench
