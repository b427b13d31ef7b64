#include "timed_clip.h"

#include "runner/video/h264_nal_parser.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <memory>

namespace palimo::bench {

namespace {

test::ByteVector parameterSetsOf(const test::ByteVector &unit)
{
    test::ByteVector sets;
    for (const auto &nal : runner::H264NalParser::splitAnnexB(unit)) {
        const int type = runner::H264NalParser::unitType(nal);
        if (type == 7 || type == 8) {
            sets.insert(sets.end(), {0, 0, 0, 1});
            sets.insert(sets.end(), nal.begin(), nal.end());
        }
    }
    return sets;
}

struct OutputCloser {
    void operator()(AVFormatContext *context) const
    {
        if (context->pb)
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};

} // namespace

bool writeTimedClip(const QString &path, const test::ByteVector &parameterSets, const std::vector<TimedUnit> &units,
                    int width, int height)
{
    if (units.empty())
        return false;
    const test::ByteVector sets = parameterSets.empty() ? parameterSetsOf(*units.front().unit) : parameterSets;
    const QByteArray file = path.toLocal8Bit();
    AVFormatContext *raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "matroska", file.constData()) < 0 || !raw)
        return false;
    const std::unique_ptr<AVFormatContext, OutputCloser> context(raw);
    AVStream *stream = avformat_new_stream(raw, nullptr);
    if (!stream)
        return false;
    stream->time_base = AVRational{1, 1'000'000};
    AVCodecParameters &codec = *stream->codecpar;
    codec.codec_type = AVMEDIA_TYPE_VIDEO;
    codec.codec_id = AV_CODEC_ID_H264;
    codec.width = width;
    codec.height = height;
    // Annex B configuration: the muxer writes it as avcC and each unit length-prefixed.
    codec.extradata = static_cast<std::uint8_t *>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!codec.extradata)
        return false;
    std::copy(sets.begin(), sets.end(), codec.extradata);
    codec.extradata_size = int(sets.size());
    if (avio_open(&raw->pb, file.constData(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(raw, nullptr) < 0)
        return false;
    AVPacket *packet = av_packet_alloc();
    if (!packet)
        return false;
    bool ok = true;
    for (const TimedUnit &timed : units) {
        if (av_new_packet(packet, int(timed.unit->size())) < 0) {
            ok = false;
            break;
        }
        std::copy(timed.unit->begin(), timed.unit->end(), packet->data);
        packet->pts = packet->dts = av_rescale_q(timed.ptsUs, AVRational{1, 1'000'000}, stream->time_base);
        packet->stream_index = stream->index;
        if (test::hasNalType(*timed.unit, 5))
            packet->flags |= AV_PKT_FLAG_KEY;
        ok = av_interleaved_write_frame(raw, packet) >= 0;
        av_packet_unref(packet);
        if (!ok)
            break;
    }
    av_packet_free(&packet);
    return av_write_trailer(raw) >= 0 && ok;
}

} // namespace palimo::bench
