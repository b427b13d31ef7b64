#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace palimo::bench {

/// Resident memory of process `pid` in KiB (VmRSS), none when it is gone.
std::optional<std::int64_t> residentKiB(std::int64_t pid);
/// Peak resident memory of process `pid` so far in KiB (VmHWM), none when it is gone.
std::optional<std::int64_t> peakResidentKiB(std::int64_t pid);
/// User plus system CPU seconds of every thread of process `pid` so far.
std::optional<double> processCpuSeconds(std::int64_t pid);
/// CPU seconds so far of the threads process `pid` runs now, summed by
/// thread name (threads that ended are not in it).
std::map<QString, double> threadCpuSeconds(std::int64_t pid);
/// CPU seconds so far of the calling thread.
double callingThreadCpuSeconds();
/// CPU seconds of the children this process has waited for.
double waitedChildrenCpuSeconds();

/// The value at `fraction` (0...1) of the sorted values (nearest rank); 0 when empty.
double percentile(std::vector<double> values, double fraction);

/// Runs `program` with `arguments` to its end (at most `timeoutMs`); its
/// standard output, or none when it failed.
std::optional<QByteArray> runTool(const QString &program, const QStringList &arguments, int timeoutMs = 600000);

/// Duration of a media file as ffprobe reads it, in seconds.
std::optional<double> probeDuration(const QString &file);

} // namespace palimo::bench
