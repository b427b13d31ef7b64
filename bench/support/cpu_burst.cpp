#include "cpu_burst.h"

#include <csignal>
#include <ctime>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace palimo::bench {

namespace {

timespec steadyTime(std::int64_t ns)
{
    return timespec{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
}

std::int64_t steadyNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

std::vector<int> allowedCpus()
{
    std::vector<int> cpus;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            cpus.push_back(cpu);
    }
    return cpus;
}

double childCpuSecondsAtEnd(pid_t pid)
{
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return 0;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

CpuBurst::CpuBurst(const std::vector<int> &cpus, std::int64_t startNs, std::int64_t lengthNs)
    : _startNs(startNs), _lengthNs(lengthNs)
{
    for (const int cpu : cpus.empty() ? allowedCpus() : cpus) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Only system calls and the loop in the child of a threaded
            // process; it keeps none of the benchmark's sockets and pipes open.
            close_range(3, ~0U, 0);
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            sched_setaffinity(0, sizeof set, &set);
            const timespec start = steadyTime(startNs);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &start, nullptr) != 0) {
            }
            const std::int64_t end = startNs + lengthNs;
            while (steadyNow() < end) {
            }
            _exit(0);
        }
        if (pid > 0)
            _loops.push_back(pid);
    }
    _count = int(_loops.size());
}

CpuBurst::~CpuBurst()
{
    for (const pid_t pid : _loops) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

double CpuBurst::finish()
{
    double cpu = 0;
    for (const pid_t pid : _loops)
        cpu += childCpuSecondsAtEnd(pid);
    const std::size_t loops = _loops.size();
    _loops.clear();
    return loops && _lengthNs > 0 ? cpu / (double(_lengthNs) / 1e9) / double(loops) : 0;
}

} // namespace palimo::bench
