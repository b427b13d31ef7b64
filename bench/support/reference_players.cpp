#include "reference_players.h"

#include "child_run.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace palimo::bench {

using namespace std::chrono_literals;

ToolDecode ffmpegDecode(const QString &clip, std::optional<int> threads, double videoSeconds,
                        const std::vector<int> &cpus)
{
    QStringList arguments{"-hide_banner", "-v", "error"};
    if (threads)
        arguments << "-threads" << QString::number(*threads);
    arguments << "-i" << clip << "-f"
              << "null"
              << "-";
    const ChildRun run = runChild(QStringLiteral("ffmpeg"), arguments, 600s, cpus);
    ToolDecode decode;
    decode.ok = run.exitedCleanly && videoSeconds > 0;
    if (decode.ok) {
        decode.cpuShare = run.cpuSeconds / videoSeconds;
        decode.wallShare = run.wallSeconds / videoSeconds;
    }
    return decode;
}

PlayerShow ffplayShow(const QString &timedClip, QSize window, double videoSeconds, const std::vector<int> &cpus,
                      const QString &folder)
{
    PlayerShow show;
    const QString errors = QDir(folder).filePath(QStringLiteral("ffplay_errors.txt"));
    const auto deadline = std::chrono::milliseconds(std::int64_t(videoSeconds * 3000) + 20000);
    const ChildRun run = runChild(QStringLiteral("ffplay"),
                                  {"-hide_banner", "-autoexit", "-an", "-stats", "-x", QString::number(window.width()),
                                   "-y", QString::number(window.height()), "-left", "0", "-top", "0", timedClip},
                                  deadline, cpus, errors);
    show.ok = run.exitedCleanly;
    show.stopped = run.stopped;
    show.wallSeconds = run.wallSeconds;
    show.cpuPerSecond = videoSeconds > 0 ? run.cpuSeconds / videoSeconds : 0;
    show.peakResidentKiB = run.peakResidentKiB;
    QFile file(errors);
    if (file.open(QIODevice::ReadOnly)) {
        // The status line is rewritten in place; its last state counts.
        static const QRegularExpression dropped(QStringLiteral("fd=\\s*(\\d+)"));
        auto matches = dropped.globalMatch(QString::fromLatin1(file.readAll()));
        while (matches.hasNext())
            show.framesDropped = matches.next().captured(1).toInt();
    }
    return show;
}

} // namespace palimo::bench
