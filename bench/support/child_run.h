#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <vector>

namespace palimo::bench {

/// What became of a program run by `runChild`.
struct ChildRun {
    bool started = false;
    bool exitedCleanly = false; // ended by itself with status 0
    bool stopped = false;       // still running at its deadline, so killed
    double cpuSeconds = 0;      // user plus system, all its threads (and the children it waited for)
    double wallSeconds = 0;
    std::int64_t peakResidentKiB = 0;
};

/// Runs `program` with `arguments` to its end, at most `timeout`, its standard
/// output thrown away and its standard error written to `errorFile` (thrown
/// away when empty). With `cpus`, it runs on those CPUs only (its threads
/// inherit the set). Its CPU time is its own, from the kernel's account of
/// that one child, so other children ending meanwhile do not count. A child
/// past its deadline is ended by its pid.
ChildRun runChild(const QString &program, const QStringList &arguments, std::chrono::milliseconds timeout,
                  const std::vector<int> &cpus = {}, const QString &errorFile = {});

} // namespace palimo::bench
