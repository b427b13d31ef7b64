#pragma once

#include <QString>

#include <cstdint>
#include <map>

namespace palimo::bench {

/// The program's draw trace: steady-clock nanoseconds of the end of the first
/// draw of each video pts (microseconds).
std::map<std::int64_t, std::int64_t> readDrawTrace(const QString &path);

} // namespace palimo::bench
