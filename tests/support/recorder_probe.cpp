#include "recorder_probe.h"

#include "audio_aac_fixture.h"
#include "media_fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include <stdexcept>

namespace palimo::test {

QJsonObject probeMedia(const QString &path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-of", "json", "-show_streams", "-show_packets", path});
    if (!probe.waitForFinished(60'000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
}

std::vector<QJsonObject> streamsOf(const QJsonObject &probe, const QString &codecType)
{
    std::vector<QJsonObject> streams;
    for (const auto &stream : probe.value("streams").toArray())
        if (stream.toObject().value("codec_type").toString() == codecType)
            streams.push_back(stream.toObject());
    return streams;
}

std::vector<QJsonObject> packetsOf(const QJsonObject &probe, int index)
{
    std::vector<QJsonObject> packets;
    for (const auto &packet : probe.value("packets").toArray())
        if (packet.toObject().value("stream_index").toInt() == index)
            packets.push_back(packet.toObject());
    return packets;
}

std::vector<ByteVector> nalUnitsOf(const ByteVector &annexB, const std::vector<int> &skipTypes)
{
    std::vector<ByteVector> units;
    std::size_t i = 0;
    const std::size_t n = annexB.size();
    auto startCodeAt = [&](std::size_t at) {
        return at + 2 < n && annexB[at] == 0 && annexB[at + 1] == 0 && annexB[at + 2] == 1;
    };
    while (i < n && !startCodeAt(i))
        ++i;
    while (i < n) {
        const std::size_t begin = i + 3;
        std::size_t end = begin;
        while (end < n && !startCodeAt(end))
            ++end;
        std::size_t last = end;
        while (end < n && last > begin && annexB[last - 1] == 0)
            --last; // the zero of a 4-byte start code belongs to the next unit
        if (last > begin) {
            ByteVector unit(annexB.begin() + static_cast<std::ptrdiff_t>(begin),
                            annexB.begin() + static_cast<std::ptrdiff_t>(last));
            if (std::find(skipTypes.begin(), skipTypes.end(), unit[0] & 0x1F) == skipTypes.end())
                units.push_back(std::move(unit));
        }
        i = end;
    }
    return units;
}

ByteVector annexBOfRecording(const QString &mp4, const QString &scratch)
{
    runFfmpeg({"-i", mp4, "-map", "0:v", "-c", "copy", "-bsf:v", "h264_mp4toannexb", "-f", "h264", scratch});
    return readFile(scratch);
}

std::vector<ByteVector> aacFramesOfRecording(const QString &mp4, const QString &scratch)
{
    runFfmpeg({"-i", mp4, "-map", "0:a", "-c", "copy", "-f", "adts", scratch});
    const ByteVector adts = readFile(scratch);
    const auto stream = parseAdts(adts);
    if (!stream)
        throw std::runtime_error("the recording's audio is no AAC stream");
    return stream->frames;
}

ByteVector decodedPictures(const QString &input, const QString &scratch)
{
    runFfmpeg(
        {"-i", input, "-map", "0:v", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", scratch});
    return readFile(scratch);
}

namespace {

struct ToolRun {
    bool succeeded = false;
    QString output;
};

ToolRun runTool(const QString &program, const QStringList &arguments, QProcess::ProcessChannelMode channels)
{
    QProcess tool;
    tool.setProcessChannelMode(channels);
    tool.start(program, arguments);
    const bool ended = tool.waitForFinished(120'000);
    ToolRun run{ended && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
                QString::fromUtf8(tool.readAllStandardOutput())};
    if (!ended)
        run.output += QStringLiteral("\n%1 did not end within 120 s").arg(program);
    else if (tool.error() == QProcess::FailedToStart)
        run.output += QStringLiteral("\n%1 cannot be started: %2").arg(program, tool.errorString());
    return run;
}

} // namespace

DecodePass decodeWithFfmpeg(const QString &path)
{
    const ToolRun decode = runTool(
        QStringLiteral("ffmpeg"), {"-hide_banner", "-nostdin", "-xerror", "-v", "error", "-i", path, "-f", "null", "-"},
        QProcess::MergedChannels);
    DecodePass pass{decode.succeeded, decode.output, {}};
    const ToolRun frames = runTool(
        QStringLiteral("ffprobe"),
        {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=width,height", "-of", "csv=p=0", path},
        QProcess::SeparateChannels);
    pass.succeeded = pass.succeeded && frames.succeeded;
    for (const QString &line : frames.output.split('\n', Qt::SkipEmptyParts)) {
        const QStringList size = line.trimmed().split(',');
        if (size.size() >= 2)
            pass.pictureSizes.push_back((size[0] + 'x' + size[1]).toStdString());
    }
    return pass;
}

DecodePass decodeWithGstreamer(const QString &path)
{
    // -v prints the caps of the video sink's pad when they change and, with
    // silent=false, a line for every buffer it takes, in stream order.
    QStringList pipeline = QStringLiteral("filesrc ! qtdemux name=demux "
                                          "demux.video_0 ! queue ! decodebin ! fakesink name=video silent=false "
                                          "demux.audio_0 ! queue ! decodebin ! fakesink")
                               .split(' ');
    pipeline.insert(1, "location=" + path);
    const ToolRun run =
        runTool(QStringLiteral("gst-launch-1.0"), QStringList{"-v"} + pipeline, QProcess::MergedChannels);
    DecodePass pass{run.succeeded, {}, {}};
    static const QRegularExpression caps(QStringLiteral(
        R"(GstFakeSink:video\.GstPad:sink: caps = video/x-raw.*width=\(int\)(\d+), height=\(int\)(\d+))"));
    static const QRegularExpression buffer(QStringLiteral(R"(GstFakeSink:video: last-message = chain)"));
    static const QRegularExpression problem(QStringLiteral(R"(\b(ERROR|WARNING)\b)"));
    std::string size;
    for (const QString &line : run.output.split('\n', Qt::SkipEmptyParts)) {
        if (const auto match = caps.match(line); match.hasMatch())
            size = (match.captured(1) + 'x' + match.captured(2)).toStdString();
        else if (buffer.match(line).hasMatch())
            pass.pictureSizes.push_back(size);
        else if (problem.match(line).hasMatch())
            pass.output += line + '\n';
    }
    if (!run.succeeded)
        pass.output += run.output.right(4000);
    return pass;
}

} // namespace palimo::test
