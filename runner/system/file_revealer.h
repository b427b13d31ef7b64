#pragma once

#include <string>

namespace palimo::runner {

/// Shows a file in the desktop's file manager: the freedesktop FileManager1
/// ShowItems call on the session bus, answered asynchronously; when nobody
/// answers it, the file's folder is opened instead. Main thread.
class FileRevealer {
public:
    static void reveal(const std::string &path);
};

} // namespace palimo::runner
