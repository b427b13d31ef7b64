#pragma once

#include "engine/method_channel.h"

#include <chrono>

namespace palimo::test {

/// Calls `method` on `channel` and runs the event loop until the reply is
/// there (a failed test and a not-implemented result when it never comes).
engine::MethodResult callAndWait(engine::MethodChannel &channel, const std::string &method,
                                 engine::Value arguments = {},
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace palimo::test
