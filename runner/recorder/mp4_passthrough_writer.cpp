#include "mp4_passthrough_writer.h"

#include "recorder_error.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include "runner/media/av_error_text.h"
#include "runner/media/av_handles.h"
#include "runner/video/avc_decoder_configuration.h"

#include <climits>
#include <cstring>

namespace palimo::runner {

namespace {

constexpr AVRational kMicroseconds{1, 1000000};
constexpr int kIoBufferSize = 64 * 1024;

int writeToFile(void *file, std::uint8_t *bytes, int size)
{
    const int status = static_cast<RecordingFile *>(file)->write({bytes, static_cast<std::size_t>(size)});
    return status < 0 ? status : size;
}

std::int64_t seekInFile(void *file, std::int64_t offset, int whence)
{
    return static_cast<RecordingFile *>(file)->seek(offset, whence);
}

} // namespace

Mp4PassthroughWriter::Mp4PassthroughWriter(std::unique_ptr<RecordingFile> file, const NalUnit &sps, const NalUnit &pps,
                                           int width, int height, const std::optional<Mp4AudioFormat> &audio)
    : _file(std::move(file))
{
    try {
        const auto avcc = avcDecoderConfiguration(sps, pps);
        if (!avcc)
            throw RecorderError::of(RecorderFailure::UnusableParameterSets);
        int status = avformat_alloc_output_context2(&_context, nullptr, "mp4", nullptr);
        if (status < 0 || _context == nullptr)
            throw RecorderError(avErrorText(status < 0 ? status : AVERROR(ENOMEM)));

        _video = avformat_new_stream(_context, nullptr);
        if (_video == nullptr || setExtradata(*_video->codecpar, *avcc) < 0)
            throw RecorderError::of(RecorderFailure::VideoTrackRefused);
        _video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        _video->codecpar->codec_id = AV_CODEC_ID_H264;
        _video->codecpar->width = width;
        _video->codecpar->height = height;
        _video->time_base = kMicroseconds;

        // A format the muxer cannot take means no audio track, as when none was configured.
        if (audio && !audio->audioSpecificConfig.empty() && audio->channels > 0 && audio->sampleRate >= 1 &&
            audio->sampleRate <= 1e6) {
            _audio = avformat_new_stream(_context, nullptr);
            if (_audio != nullptr && setExtradata(*_audio->codecpar, audio->audioSpecificConfig) == 0) {
                _audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
                _audio->codecpar->codec_id = AV_CODEC_ID_AAC;
                _audio->codecpar->sample_rate = static_cast<int>(audio->sampleRate);
                _audio->codecpar->frame_size = 1024;
                av_channel_layout_default(&_audio->codecpar->ch_layout, static_cast<int>(audio->channels));
                _audio->time_base = AVRational{1, _audio->codecpar->sample_rate};
            }
        }

        // The bytes go to the file the recording created, never through
        // libavformat's protocols: whatever the path looks like, it is a
        // local file, and nothing else is opened in its place.
        auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferSize));
        if (buffer != nullptr)
            _io = avio_alloc_context(buffer, kIoBufferSize, 1, _file.get(), nullptr, writeToFile, seekInFile);
        if (_io == nullptr) {
            av_free(buffer);
            throw RecorderError(avErrorText(AVERROR(ENOMEM)));
        }
        _context->pb = _io;
        _context->flags |= AVFMT_FLAG_CUSTOM_IO;
        status = avformat_write_header(_context, nullptr);
        if (status < 0)
            throw RecorderError(avErrorText(status));
    } catch (...) {
        _close();
        _file->remove();
        throw;
    }
}

Mp4PassthroughWriter::~Mp4PassthroughWriter()
{
    _close();
}

bool Mp4PassthroughWriter::writeVideo(std::span<const std::uint8_t> avcc, std::int64_t ptsUs, bool keyFrame)
{
    return _write(_video, avcc, ptsUs, 1, 30, keyFrame);
}

bool Mp4PassthroughWriter::writeAudio(std::span<const std::uint8_t> frame, std::int64_t ptsUs)
{
    return _audio != nullptr && _write(_audio, frame, ptsUs, 1024, 48000, true);
}

bool Mp4PassthroughWriter::_write(AVStream *stream, std::span<const std::uint8_t> data, std::int64_t ptsUs,
                                  std::int64_t durationNum, std::int64_t durationDen, bool keyFrame)
{
    if (_closed || _writeError || data.empty() || data.size() > std::size_t{INT_MAX} - AV_INPUT_BUFFER_PADDING_SIZE)
        return false;
    AvPacketPtr packet = makeAvPacket();
    if (!packet || av_new_packet(packet.get(), static_cast<int>(data.size())) < 0)
        return false;
    std::memcpy(packet->data, data.data(), data.size());
    packet->stream_index = stream->index;
    packet->pts = av_rescale_q(ptsUs, kMicroseconds, stream->time_base);
    packet->dts = packet->pts; // no reordering: decode order is presentation order
    packet->duration = av_rescale(durationNum, stream->time_base.den, durationDen * stream->time_base.num);
    if (keyFrame)
        packet->flags |= AV_PKT_FLAG_KEY;
    // Not interleaved: the MP4 muxer keeps its own sample tables, and holding
    // packets back for the other track would only delay them.
    const int status = av_write_frame(_context, packet.get());
    if (_io->error < 0) {
        _writeError = avErrorText(_io->error);
        return false;
    }
    return status >= 0;
}

std::optional<std::string> Mp4PassthroughWriter::finish()
{
    if (_closed)
        return std::string("Recording failed");
    std::optional<std::string> failure = _writeError;
    if (!failure) {
        const int status = av_write_trailer(_context);
        if (status < 0)
            failure = avErrorText(status);
    }
    if (!failure) {
        avio_flush(_io);
        if (_io->error < 0)
            failure = avErrorText(_io->error);
    }
    _close();
    if (const int status = _file->close(); status < 0 && !failure)
        failure = avErrorText(status);
    return failure;
}

void Mp4PassthroughWriter::cancel()
{
    _close();
}

void Mp4PassthroughWriter::_close()
{
    if (_closed)
        return;
    _closed = true;
    if (_context != nullptr) {
        _context->pb = nullptr;
        avformat_free_context(_context);
        _context = nullptr;
    }
    if (_io != nullptr) {
        av_freep(&_io->buffer);
        avio_context_free(&_io);
    }
}

} // namespace palimo::runner
