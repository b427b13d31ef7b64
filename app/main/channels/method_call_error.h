#pragma once

#include "engine/method_channel.h"

#include <stdexcept>
#include <string>

namespace palimo::app {

/// A method call on a native channel that did not succeed: the host's error
/// reply (code and message as sent) or "NOT_IMPLEMENTED" when nobody handled
/// it. `what()` is "<code>: <message>".
class MethodCallError : public std::runtime_error {
public:
    MethodCallError(std::string code, std::string message)
        : std::runtime_error(code + ": " + message), _code(std::move(code)), _message(std::move(message))
    {}

    /// The error of a result that is not a success.
    static MethodCallError from(const engine::MethodResult &result, const std::string &method)
    {
        if (result.isError())
            return MethodCallError(result.errorCode, result.errorMessage);
        return MethodCallError("NOT_IMPLEMENTED", "\"" + method + "\" is not implemented by the host");
    }

    const std::string &code() const { return _code; }
    const std::string &message() const { return _message; }

private:
    std::string _code;
    std::string _message;
};

} // namespace palimo::app
