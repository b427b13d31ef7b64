#pragma once

#include <functional>

namespace palimo::engine {

/// Runs `work` on the Qt main thread on a later turn of its event loop.
/// Safe from any thread; work posted from one thread runs in the order posted.
/// Dropped when no QCoreApplication exists.
void postToMain(std::function<void()> work);

/// Runs `work` on the main thread after everything already posted there, and
/// after whatever that work posts in turn through `postToMain`: the main loop
/// reaches it only once no other posted work waits. Main thread only. For
/// work that may wait behind the hand-over of data, such as repainting.
void postToMainAfterPending(std::function<void()> work);

/// True on the thread that runs the QCoreApplication.
bool isMainThread();

} // namespace palimo::engine
