#pragma once

#include "engine/method_channel.h"

#include <QString>

#include <stdexcept>
#include <string>

namespace palimo::app {

/// A native-channel call that did not succeed: the host's error reply (code
/// and message) or a not-implemented answer. `what()` is the text form the
/// clients show: "<code>: <message>".
class ChannelCallError : public std::runtime_error {
public:
    ChannelCallError(std::string channel, std::string method, const engine::MethodResult &result);
    /// A failure this side finds in a reply (a reply of the wrong type, say).
    ChannelCallError(std::string code, std::string message);

    /// The error of a result that is not a success, for `method`.
    static ChannelCallError from(const engine::MethodResult &result, const std::string &method);

    const std::string &code() const { return _code; }
    const std::string &message() const { return _message; }

    /// The result's value, or throws ChannelCallError for an error or
    /// not-implemented reply.
    static engine::Value valueOrThrow(const std::string &channel, const std::string &method,
                                      const engine::MethodResult &result);

private:
    std::string _code;
    std::string _message;
};

/// The text form of a failed call's result, as the clients put it into their state.
QString failureText(const engine::MethodResult &result);

} // namespace palimo::app
