#include "phone_stream.h"

#include "process_figures.h"
#include "runner/video/h264_nal_parser.h"

#include <stdexcept>

namespace palimo::bench {

namespace {

void appendAnnexB(test::ByteVector &out, const std::vector<std::uint8_t> &unit)
{
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), unit.begin(), unit.end());
}

} // namespace

QString phoneClip(test::MediaFixtures &fixtures, const PhoneStreamOptions &options)
{
    const QString out = fixtures.path(QStringLiteral("phone_%1x%2_%3_%4_%5M_idr%6s%7.h264")
                                          .arg(options.width)
                                          .arg(options.height)
                                          .arg(options.frames)
                                          .arg(options.rate)
                                          .arg(options.megabitsPerSecond)
                                          .arg(options.keyFrameSeconds)
                                          .arg(options.fullRange ? "_full" : ""));
    if (QFile::exists(out))
        return out;
    const QString source = QStringLiteral("testsrc2=size=%1x%2:rate=%3,noise=alls=20:allf=t+u%4")
                               .arg(options.width)
                               .arg(options.height)
                               .arg(options.rate)
                               .arg(options.fullRange ? ",scale=out_range=pc" : "");
    const QString rate = QStringLiteral("%1M").arg(options.megabitsPerSecond);
    const QString buffer = QStringLiteral("%1k").arg(options.megabitsPerSecond * 500);
    // Large noisy clips take minutes to encode on a busy machine.
    const auto made = runTool(QStringLiteral("ffmpeg"),
                              {"-hide_banner",
                               "-v",
                               "error",
                               "-y",
                               "-f",
                               "lavfi",
                               "-i",
                               source,
                               "-frames:v",
                               QString::number(options.frames),
                               "-c:v",
                               "libx264",
                               "-profile:v",
                               "high",
                               "-preset",
                               "veryfast",
                               "-pix_fmt",
                               "yuv420p",
                               "-color_range",
                               options.fullRange ? "pc" : "tv",
                               "-bf",
                               "0",
                               "-g",
                               QString::number(options.rate * options.keyFrameSeconds),
                               "-b:v",
                               rate,
                               "-maxrate",
                               rate,
                               "-bufsize",
                               buffer,
                               "-x264-params",
                               "sliced-threads=0:slices=1:rc-lookahead=0:sync-lookahead=0:scenecut=0",
                               "-bsf:v",
                               "h264_mp4toannexb",
                               "-f",
                               "h264",
                               out},
                              1'800'000);
    if (!made)
        throw std::runtime_error("ffmpeg cannot make " + out.toStdString());
    return out;
}

PhoneStream phoneStream(const QString &clip)
{
    PhoneStream stream;
    for (const test::ByteVector &unit : test::splitAccessUnits(test::readFile(clip))) {
        test::ByteVector picture;
        for (const auto &nal : runner::H264NalParser::splitAnnexB(unit)) {
            const int type = runner::H264NalParser::unitType(nal);
            if (type == 7 || type == 8) {
                if (stream.units.empty())
                    appendAnnexB(stream.parameterSets, nal);
            } else {
                appendAnnexB(picture, nal);
            }
        }
        if (!picture.empty())
            stream.units.push_back(std::move(picture));
    }
    return stream;
}

} // namespace palimo::bench
