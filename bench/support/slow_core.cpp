#include "slow_core.h"

#include "cpu_burst.h"

#include <QDir>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <cstring>

#include <sched.h>
#include <unistd.h>

namespace palimo::bench {

namespace {

cpu_set_t setOf(const std::vector<int> &cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus)
        CPU_SET(cpu, &set);
    return set;
}

std::vector<pid_t> threadsOf(std::int64_t pid)
{
    std::vector<pid_t> threads;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        threads.push_back(pid_t(task.toLongLong()));
    return threads;
}

bool onlyOn(pid_t thread, const cpu_set_t &wanted)
{
    cpu_set_t set;
    if (sched_getaffinity(thread, sizeof set, &set) != 0)
        return true; // ended meanwhile
    return CPU_EQUAL(&set, &wanted);
}

} // namespace

SlowCore SlowCore::fromEnvironment()
{
    SlowCore mode;
    const int wanted = qEnvironmentVariableIntValue("PALIMO_BENCH_CORES");
    if (wanted <= 0)
        return mode;
    const std::vector<int> all = allowedCpus();
    if (all.empty())
        return mode;
    // The CPUs may be named, away from those other runs on the machine use.
    std::vector<int> named;
    for (const QString &cpu : qEnvironmentVariable("PALIMO_BENCH_CPUS").split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int number = cpu.trimmed().toInt(&ok);
        if (ok && std::find(all.begin(), all.end(), number) != all.end())
            named.push_back(number);
    }
    const std::vector<int> &from = named.empty() ? all : named;
    const std::size_t count = std::min<std::size_t>(std::size_t(wanted), from.size());
    mode._cpus.assign(from.end() - std::ptrdiff_t(count), from.end());
    return mode;
}

SlowCore::SlowCore(SlowCore &&other) noexcept
    : _cpus(std::move(other._cpus)), _loops(std::move(other._loops)), _loopsStarted(other._loopsStarted)
{
    other._loops.clear();
}

SlowCore::~SlowCore()
{
    stopBusyLoops();
}

QString SlowCore::description() const
{
    if (!pinned())
        return QStringLiteral("plain: every CPU, nothing else started (PALIMO_BENCH_CORES=N pins to N CPUs "
                              "shared with busy loops)");
    QStringList names;
    for (const int cpu : _cpus)
        names << QString::number(cpu);
    return QStringLiteral("pinned (PALIMO_BENCH_CORES=%1): the program, ffmpeg, ffplay and the standalone decodes on "
                          "CPU %2, each CPU shared with a busy loop")
        .arg(_cpus.size())
        .arg(names.join(','));
}

void SlowCore::startBusyLoops()
{
    if (!_loops.empty())
        return;
    _loopsStarted = std::chrono::steady_clock::now();
    for (const int cpu : _cpus) {
        const cpu_set_t set = setOf({cpu});
        const pid_t pid = fork();
        if (pid == 0) {
            // Only system calls and the loop in the child of a threaded
            // process; it keeps none of the benchmark's sockets and pipes open.
            close_range(3, ~0U, 0);
            sched_setaffinity(0, sizeof set, &set);
            volatile std::uint64_t spins = 0;
            while (true)
                spins = spins + 1;
        }
        if (pid > 0)
            _loops.push_back(pid);
    }
}

double SlowCore::stopBusyLoops()
{
    if (_loops.empty())
        return 0;
    const double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - _loopsStarted).count();
    double cpu = 0;
    for (const pid_t pid : _loops) {
        kill(pid, SIGKILL);
        cpu += childCpuSecondsAtEnd(pid);
    }
    const std::size_t loops = _loops.size();
    _loops.clear();
    return ran > 0 ? cpu / ran / double(loops) : 0;
}

void SlowCore::pinProcess(std::int64_t pid) const
{
    if (!pinned())
        return;
    const cpu_set_t wanted = setOf(_cpus);
    for (int pass = 0; pass < 10; ++pass) {
        bool changed = false;
        for (const pid_t thread : threadsOf(pid)) {
            if (!onlyOn(thread, wanted)) {
                sched_setaffinity(thread, sizeof wanted, &wanted);
                changed = true;
            }
        }
        if (!changed)
            return;
    }
}

SlowCore::ThreadCount SlowCore::threadsOffCpus(std::int64_t pid) const
{
    ThreadCount count;
    const cpu_set_t wanted = setOf(_cpus);
    for (const pid_t thread : threadsOf(pid)) {
        ++count.threads;
        if (pinned() && !onlyOn(thread, wanted))
            ++count.offCpus;
    }
    return count;
}

ThreadPin::ThreadPin(const std::vector<int> &cpus)
{
    if (cpus.empty())
        return;
    cpu_set_t before;
    if (sched_getaffinity(0, sizeof before, &before) != 0)
        return;
    _before.resize(sizeof before);
    std::memcpy(_before.data(), &before, sizeof before);
    const cpu_set_t set = setOf(cpus);
    _pinned = sched_setaffinity(0, sizeof set, &set) == 0;
}

ThreadPin::~ThreadPin()
{
    if (!_pinned)
        return;
    cpu_set_t before;
    std::memcpy(&before, _before.data(), sizeof before);
    sched_setaffinity(0, sizeof before, &before);
}

} // namespace palimo::bench
