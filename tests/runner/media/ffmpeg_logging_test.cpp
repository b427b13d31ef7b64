#include "runner/media/ffmpeg_logging.h"

#include "tests/support/log_capture.h"

#include <QFile>
#include <QTemporaryFile>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

using namespace palimo;
using namespace palimo::test;

namespace {

// What reaches the process's standard error while `work` runs.
QByteArray standardErrorOf(const std::function<void()> &work)
{
    QTemporaryFile capture;
    if (!capture.open())
        return "cannot capture";
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    work();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    QFile written(capture.fileName());
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
}

struct LogCase {
    const char *name;
    std::function<void()> log;
    std::vector<std::string> lineEnds; // of the lines in the program's log, category "palimo.ffmpeg"
    const char *neverOnStandardError;
};

void PrintTo(const LogCase &c, std::ostream *out)
{
    *out << c.name;
}

class FfmpegLoggingCases : public ::testing::TestWithParam<LogCase> {};

TEST_P(FfmpegLoggingCases, MessagesGoToTheProgramsLogNotToStandardError)
{
    const LogCase &c = GetParam();
    runner::installFfmpegLogging();
    runner::installFfmpegLogging(); // a second call changes nothing
    LogCapture log("palimo.ffmpeg");
    const QByteArray written = standardErrorOf(c.log);
    std::vector<std::string> lines;
    for (const QString &line : log.lines())
        lines.push_back(line.toStdString());
    ASSERT_EQ(lines.size(), c.lineEnds.size()) << ::testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(QString::fromStdString(lines[i]).endsWith(QString::fromStdString(c.lineEnds[i]))) << lines[i];
    EXPECT_FALSE(written.contains(c.neverOnStandardError)) << written.toStdString();
}

const LogCase kLogCases[] = {
    {"Warning", [] { av_log(nullptr, AV_LOG_WARNING, "probe warning %d\n", 7); }, {"probe warning 7"}, "probe warning"},
    {"ErrorBuiltFromPieces",
     [] {
         av_log(nullptr, AV_LOG_ERROR, "probe error, ");
         av_log(nullptr, AV_LOG_ERROR, "second half\n");
     },
     {"probe error, second half"},
     "probe error"},
    {"InformationIsDropped", [] { av_log(nullptr, AV_LOG_INFO, "probe information\n"); }, {}, "probe information"},
    {"DebugIsDropped", [] { av_log(nullptr, AV_LOG_DEBUG, "probe debug\n"); }, {}, "probe debug"},
    // libavformat's own complaint, after the prefix that names its context.
    {"LibavformatRefusingAFormat",
     [] {
         AVFormatContext *context = nullptr;
         avformat_alloc_output_context2(&context, nullptr, "no-such-format", nullptr);
         avformat_free_context(context);
     },
     {"Requested output format 'no-such-format' is not a suitable output format"},
     "no-such-format"},
};

INSTANTIATE_TEST_SUITE_P(Ffmpeg, FfmpegLoggingCases, ::testing::ValuesIn(kLogCases),
                         [](const ::testing::TestParamInfo<LogCase> &info) { return info.param.name; });

} // namespace
