#include "draw_trace_file.h"

#include <QFile>
#include <QRegularExpression>

namespace palimo::bench {

std::map<std::int64_t, std::int64_t> readDrawTrace(const QString &path)
{
    std::map<std::int64_t, std::int64_t> drawn;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return drawn;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 2)
            continue;
        drawn.emplace(fields[0].toLongLong(), fields[1].toLongLong());
    }
    return drawn;
}

std::vector<MainThreadGap> readHeartbeatGaps(const QString &path)
{
    std::vector<MainThreadGap> gaps;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return gaps;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 3 && fields[0] == "gap")
            gaps.push_back({fields[1].toLongLong(), fields[2].toLongLong()});
    }
    return gaps;
}

GapSummary summariseGaps(const std::vector<MainThreadGap> &gaps, std::int64_t fromNs, std::int64_t toNs, double limitMs)
{
    GapSummary summary;
    for (const MainThreadGap &gap : gaps) {
        if (gap.startNs + gap.lengthNs < fromNs || gap.startNs > toNs)
            continue;
        const double ms = double(gap.lengthNs) / 1e6;
        if (ms > limitMs)
            ++summary.overLimit;
        if (ms > summary.longestMs) {
            summary.longestMs = ms;
            summary.longestAtMs = double(gap.startNs - fromNs) / 1e6;
        }
    }
    return summary;
}

std::optional<std::int64_t> firstUnitMark(const QStringList &lines, const std::string &stage)
{
    const QRegularExpression mark(
        QStringLiteral("First unit: %1 at (\\d+) ns").arg(QRegularExpression::escape(QString::fromStdString(stage))));
    for (const QString &line : lines) {
        if (const auto match = mark.match(line); match.hasMatch())
            return match.captured(1).toLongLong();
    }
    return std::nullopt;
}

} // namespace palimo::bench
