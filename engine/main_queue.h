#pragma once

#include <functional>

namespace palimo::engine {

/// Runs `work` on the Qt main thread on a later turn of its event loop.
/// Safe from any thread; work posted from one thread runs in the order posted.
/// Dropped when no QCoreApplication exists.
void postToMain(std::function<void()> work);

/// True on the thread that runs the QCoreApplication.
bool isMainThread();

} // namespace palimo::engine
