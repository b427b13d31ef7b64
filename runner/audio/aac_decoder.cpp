#include "runner/audio/aac_decoder.h"

#include "runner/media/av_error_text.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <climits>
#include <cstring>

namespace palimo::runner {

namespace {

std::uint64_t nativeMask(const AVChannelLayout &layout)
{
    return layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
}

} // namespace

std::unique_ptr<AacDecoder> AacDecoder::create(std::span<const std::uint8_t> audioSpecificConfig, PcmFormat format)
{
    // The rate check also keeps every later conversion of the rate to an
    // integer (decoder, device, prebuffer) within range.
    if (format.channels == 0 || format.channels > kMaxChannels || !(format.sampleRate >= 1) ||
        format.sampleRate > INT_MAX)
        return nullptr;
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!codec)
        return nullptr;

    std::unique_ptr<AacDecoder> decoder(new AacDecoder());
    decoder->_format = format;
    decoder->_context.reset(avcodec_alloc_context3(codec));
    decoder->_packet.reset(av_packet_alloc());
    decoder->_frame.reset(av_frame_alloc());
    if (!decoder->_context || !decoder->_packet || !decoder->_frame)
        return nullptr;

    AVCodecContext *context = decoder->_context.get();
    context->sample_rate = static_cast<int>(format.sampleRate);
    av_channel_layout_default(&context->ch_layout, static_cast<int>(format.channels));
    context->request_sample_fmt = AV_SAMPLE_FMT_FLTP;
    if (setExtradata(*context, audioSpecificConfig) < 0)
        return nullptr;
    if (avcodec_open2(context, codec, nullptr) < 0)
        return nullptr;
    return decoder;
}

AacDecoder::~AacDecoder() = default;

bool AacDecoder::decode(std::span<const std::uint8_t> accessUnit, PcmBuffer &output, std::optional<std::string> &error)
{
    output.setFrameLength(0);
    if (av_new_packet(_packet.get(), static_cast<int>(accessUnit.size())) < 0) {
        error = avErrorText(AVERROR(ENOMEM));
        return false;
    }
    std::memcpy(_packet->data, accessUnit.data(), accessUnit.size());
    const int sent = avcodec_send_packet(_context.get(), _packet.get());
    av_packet_unref(_packet.get());
    if (sent < 0) {
        error = avErrorText(sent);
        return false;
    }
    for (;;) {
        const int received = avcodec_receive_frame(_context.get(), _frame.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0) {
            error = avErrorText(received);
            return false;
        }
        const AVFrame &frame = *_frame;
        const bool matches = frame.format == AV_SAMPLE_FMT_FLTP &&
                             frame.sample_rate == static_cast<int>(_format.sampleRate) &&
                             frame.ch_layout.nb_channels == static_cast<int>(_format.channels) && !_resampler;
        const bool ok = matches ? _copyFrame(frame, output, error) : _convertFrame(frame, output, error);
        av_frame_unref(_frame.get());
        if (!ok)
            return false;
    }
}

bool AacDecoder::_copyFrame(const AVFrame &frame, PcmBuffer &output, std::optional<std::string> &error)
{
    const std::int64_t offset = output.frameLength();
    const std::int64_t frames = frame.nb_samples;
    if (offset + frames > output.capacity()) {
        error = avErrorText(AVERROR(ERANGE));
        return false;
    }
    for (std::uint32_t c = 0; c < _format.channels; ++c)
        std::memcpy(output.channel(c) + offset, frame.extended_data[c],
                    static_cast<std::size_t>(frames) * sizeof(float));
    output.setFrameLength(offset + frames);
    return true;
}

bool AacDecoder::_convertFrame(const AVFrame &frame, PcmBuffer &output, std::optional<std::string> &error)
{
    const std::uint64_t mask = nativeMask(frame.ch_layout);
    if (!_resampler || _resamplerInputRate != frame.sample_rate ||
        _resamplerInputChannels != frame.ch_layout.nb_channels || _resamplerInputLayoutMask != mask) {
        _resampler.reset();
        AVChannelLayout outputLayout{};
        av_channel_layout_default(&outputLayout, static_cast<int>(_format.channels));
        AVChannelLayout inputLayout{};
        int status = av_channel_layout_copy(&inputLayout, &frame.ch_layout);
        SwrContext *resampler = nullptr;
        if (status >= 0)
            status = swr_alloc_set_opts2(&resampler, &outputLayout, AV_SAMPLE_FMT_FLTP,
                                         static_cast<int>(_format.sampleRate), &inputLayout,
                                         static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inputLayout);
        av_channel_layout_uninit(&outputLayout);
        _resampler.reset(resampler);
        if (status >= 0)
            status = swr_init(_resampler.get());
        if (status < 0) {
            _resampler.reset();
            error = avErrorText(status);
            return false;
        }
        _resamplerInputRate = frame.sample_rate;
        _resamplerInputChannels = frame.ch_layout.nb_channels;
        _resamplerInputLayoutMask = mask;
    }

    const std::int64_t offset = output.frameLength();
    std::uint8_t *planes[kMaxChannels] = {};
    for (std::uint32_t c = 0; c < _format.channels; ++c)
        planes[c] = reinterpret_cast<std::uint8_t *>(output.channel(c) + offset);
    // What does not fit stays in the resampler and comes out with the next frame.
    const int room = static_cast<int>(std::min<std::int64_t>(output.capacity() - offset, INT_MAX));
    const int converted = swr_convert(_resampler.get(), planes, room,
                                      const_cast<const std::uint8_t **>(frame.extended_data), frame.nb_samples);
    if (converted < 0) {
        error = avErrorText(converted);
        return false;
    }
    output.setFrameLength(offset + converted);
    return true;
}

} // namespace palimo::runner
