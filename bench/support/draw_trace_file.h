#pragma once

#include <QString>

#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace palimo::bench {

/// The program's draw trace: steady-clock nanoseconds of the end of the first
/// draw of each video pts (microseconds).
std::map<std::int64_t, std::int64_t> readDrawTrace(const QString &path);

/// One hold of the program's main thread, from its heartbeat trace.
struct MainThreadGap {
    std::int64_t startNs; // steady clock
    std::int64_t lengthNs;
};
/// The gaps (over 12 ms) between the beats of the program's main thread.
std::vector<MainThreadGap> readHeartbeatGaps(const QString &path);

/// The longest gap that overlaps [fromNs, toNs], and how many there are over `limitMs`.
struct GapSummary {
    double longestMs = 0;
    double longestAtMs = 0; // its start, after fromNs
    int overLimit = 0;
};
GapSummary summariseGaps(const std::vector<MainThreadGap> &gaps, std::int64_t fromNs, std::int64_t toNs,
                         double limitMs = 50.0);

/// The steady-clock time of the first log line "First unit: <stage> at N ns".
std::optional<std::int64_t> firstUnitMark(const QStringList &lines, const std::string &stage);

} // namespace palimo::bench
