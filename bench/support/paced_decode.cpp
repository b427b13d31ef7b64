#include "paced_decode.h"
#include "process_figures.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <ctime>

namespace palimo::bench {

namespace {

timespec monotonicAfter(const timespec &start, std::int64_t ns)
{
    const std::int64_t total = std::int64_t(start.tv_nsec) + ns;
    return timespec{start.tv_sec + time_t(total / 1'000'000'000), long(total % 1'000'000'000)};
}

} // namespace

std::optional<double> pacedDecodeCpuPerSecond(const test::ByteVector &parameterSets,
                                              const std::vector<TimedUnit> &units, double videoSeconds)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext *context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    std::optional<double> result;
    if (context && packet && frame && videoSeconds > 0 && !units.empty()) {
        context->thread_count = 1;
        context->flags |= AV_CODEC_FLAG_LOW_DELAY;
        if (avcodec_open2(context, codec, nullptr) == 0) {
            timespec start{};
            clock_gettime(CLOCK_MONOTONIC, &start);
            const double cpuBefore = callingThreadCpuSeconds();
            for (std::size_t i = 0; i < units.size(); ++i) {
                const timespec due = monotonicAfter(start, units[i].ptsUs * 1000);
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
                const std::size_t head = i == 0 ? parameterSets.size() : 0;
                const test::ByteVector &unit = *units[i].unit;
                if (av_new_packet(packet, int(head + unit.size())) < 0)
                    break;
                std::copy_n(parameterSets.begin(), head, packet->data);
                std::copy(unit.begin(), unit.end(), packet->data + head);
                if (avcodec_send_packet(context, packet) == 0) {
                    while (avcodec_receive_frame(context, frame) == 0)
                        av_frame_unref(frame);
                }
                av_packet_unref(packet);
            }
            result = (callingThreadCpuSeconds() - cpuBefore) / videoSeconds;
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return result;
}

} // namespace palimo::bench
