#pragma once

#include <cstdint>
#include <vector>

#include <sys/types.h>

namespace palimo::bench {

/// A burst of other work on a set of CPUs: one busy loop on each, from a
/// steady-clock time for a while, as a desktop's other programs take the
/// machine now and then. The loops are children made at once, which sleep
/// until the burst's start and end by themselves at its end.
class CpuBurst {
public:
    /// A burst from `startNs` (steady clock) for `lengthNs` on `cpus` (on
    /// every CPU this process may use when empty).
    CpuBurst(const std::vector<int> &cpus, std::int64_t startNs, std::int64_t lengthNs);
    /// Ends the loops by their pids if they still run.
    ~CpuBurst();
    CpuBurst(const CpuBurst &) = delete;
    CpuBurst &operator=(const CpuBurst &) = delete;

    std::int64_t startNs() const { return _startNs; }
    std::int64_t endNs() const { return _startNs + _lengthNs; }
    int loops() const { return _count; }
    /// Waits for the loops to end; the share of their CPUs they got while
    /// they ran (1 when nothing else wanted them).
    double finish();

private:
    std::int64_t _startNs;
    std::int64_t _lengthNs;
    std::vector<pid_t> _loops;
    int _count = 0;
};

/// Every CPU this process may use.
std::vector<int> allowedCpus();
/// Waits for child `pid` to end; the CPU seconds it used (0 when it was no child).
double childCpuSecondsAtEnd(pid_t pid);

} // namespace palimo::bench
