#pragma once

#include <functional>
#include <string>

namespace palimo::runner {

/// Shows a file in the desktop's file manager: the freedesktop FileManager1
/// ShowItems call on the session bus, answered asynchronously within
/// `kBusDeadlineMs`; when nobody answers it, the file's folder is opened
/// instead. `done` learns whether either worked. Main thread.
class FileRevealer {
public:
    static constexpr int kBusDeadlineMs = 5000;

    static void reveal(const std::string &path, std::function<void(bool shown)> done);
};

} // namespace palimo::runner
