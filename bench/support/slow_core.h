#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <vector>

#include <sys/types.h>

namespace palimo::bench {

/// A slow machine made on a fast one: with PALIMO_BENCH_CORES=N the measured
/// programs run on the last N CPUs this process may use (of those listed in
/// PALIMO_BENCH_CPUS, as "2,3", when set), each shared with a busy loop the
/// benchmark starts; without it (the plain mode) they run on every CPU and
/// nothing else is started.
class SlowCore {
public:
    /// The mode the environment asks for.
    static SlowCore fromEnvironment();
    SlowCore() = default;
    ~SlowCore();
    SlowCore(SlowCore &&other) noexcept;
    SlowCore(const SlowCore &) = delete;
    SlowCore &operator=(const SlowCore &) = delete;

    bool pinned() const { return !_cpus.empty(); }
    /// The CPUs the measured programs run on; empty in the plain mode.
    const std::vector<int> &cpus() const { return _cpus; }
    /// Which mode ran, in words.
    QString description() const;

    /// Starts one busy loop on each of the CPUs (none in the plain mode).
    void startBusyLoops();
    /// Stops them by their pids; the CPU seconds they got per second they ran
    /// (1 per loop when nothing else wanted their CPUs), or 0 when none ran.
    double stopBusyLoops();

    /// Puts every thread process `pid` runs now on the CPUs, until a pass
    /// finds none left off them (threads made later inherit the set of the
    /// thread that makes them). Nothing in the plain mode.
    void pinProcess(std::int64_t pid) const;
    /// The threads process `pid` runs now, and how many of them may run off
    /// the CPUs (none in the plain mode).
    struct ThreadCount {
        int threads = 0;
        int offCpus = 0;
    };
    ThreadCount threadsOffCpus(std::int64_t pid) const;

private:
    std::vector<int> _cpus;
    std::vector<pid_t> _loops;
    std::chrono::steady_clock::time_point _loopsStarted;
};

/// Keeps the calling thread on `cpus` while it lives (nothing when empty):
/// threads it makes meanwhile, a decoder's for example, inherit the set.
class ThreadPin {
public:
    explicit ThreadPin(const std::vector<int> &cpus);
    ~ThreadPin();
    ThreadPin(const ThreadPin &) = delete;
    ThreadPin &operator=(const ThreadPin &) = delete;

private:
    bool _pinned = false;
    std::vector<unsigned char> _before; // the thread's cpu_set_t before
};

} // namespace palimo::bench
