#pragma once

#include <chrono>
#include <functional>

namespace palimo::test {

/// Runs the Qt event loop until `done` holds or `timeout` passes; returns
/// whether `done` held.
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

/// Runs the event loop for `duration`, to let queued work settle.
void spinFor(std::chrono::milliseconds duration);

/// Runs every turn already queued on the main loop (a few rounds).
void drainEvents();

} // namespace palimo::test
