#include "process_figures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <ctime>

#include <sys/resource.h>
#include <unistd.h>

namespace palimo::bench {

namespace {

// A "Name:   N kB" field of /proc/<pid>/status.
std::optional<std::int64_t> statusKiB(std::int64_t pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return std::nullopt;
}

} // namespace

std::optional<std::int64_t> residentKiB(std::int64_t pid)
{
    return statusKiB(pid, "VmRSS:");
}

std::optional<std::int64_t> peakResidentKiB(std::int64_t pid)
{
    return statusKiB(pid, "VmHWM:");
}

namespace {

// User plus system seconds from a /proc stat file, and the name it gives.
std::optional<double> statCpuSeconds(const QString &path, QString *name = nullptr)
{
    QFile stat(path);
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    // The command name may hold spaces; the fields after it are fixed.
    const qsizetype nameStart = text.indexOf('(');
    const qsizetype nameEnd = text.lastIndexOf(')');
    if (nameStart < 0 || nameEnd < nameStart)
        return std::nullopt;
    if (name)
        *name = QString::fromUtf8(text.mid(nameStart + 1, nameEnd - nameStart - 1));
    const QList<QByteArray> fields = text.mid(nameEnd + 2).split(' ');
    // utime and stime are fields 14 and 15 of the whole line, 12 and 13 here.
    if (fields.size() < 13)
        return std::nullopt;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks;
}

} // namespace

std::optional<double> processCpuSeconds(std::int64_t pid)
{
    return statCpuSeconds(QStringLiteral("/proc/%1/stat").arg(pid));
}

std::map<QString, double> threadCpuSeconds(std::int64_t pid)
{
    std::map<QString, double> byName;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QString name;
        if (const auto seconds = statCpuSeconds(tasks.filePath(task + QStringLiteral("/stat")), &name))
            byName[name] += *seconds;
    }
    return byName;
}

double callingThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double waitedChildrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * double(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

std::optional<QByteArray> runTool(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::SeparateChannels);
    tool.start(program, arguments);
    if (!tool.waitForStarted(10000))
        return std::nullopt;
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished(5000);
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), tool.readAllStandardError().constData());
        return std::nullopt;
    }
    return tool.readAllStandardOutput();
}

std::optional<double> probeDuration(const QString &file)
{
    const auto out = runTool(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration", "-of",
                                                         "default=noprint_wrappers=1:nokey=1", file});
    bool ok = false;
    const double seconds = out ? out->trimmed().toDouble(&ok) : 0;
    return ok ? std::optional<double>(seconds) : std::nullopt;
}

} // namespace palimo::bench
