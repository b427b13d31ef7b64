#include "channel_call_error.h"

namespace palimo::app {

namespace {
std::string codeOf(const engine::MethodResult &result)
{
    return result.isError() ? result.errorCode : std::string("NOT_IMPLEMENTED");
}

std::string messageOf(const std::string &channel, const std::string &method, const engine::MethodResult &result)
{
    if (result.isError())
        return result.errorMessage;
    return "\"" + method + "\" is not implemented on " + channel;
}
} // namespace

ChannelCallError::ChannelCallError(std::string channel, std::string method, const engine::MethodResult &result)
    : std::runtime_error(codeOf(result) + ": " + messageOf(channel, method, result)), _code(codeOf(result)),
      _message(messageOf(channel, method, result))
{}

ChannelCallError::ChannelCallError(std::string code, std::string message)
    : std::runtime_error(code + ": " + message), _code(std::move(code)), _message(std::move(message))
{}

ChannelCallError ChannelCallError::from(const engine::MethodResult &result, const std::string &method)
{
    if (result.isError())
        return ChannelCallError(result.errorCode, result.errorMessage);
    return ChannelCallError("NOT_IMPLEMENTED", "\"" + method + "\" is not implemented by the host");
}

engine::Value ChannelCallError::valueOrThrow(const std::string &channel, const std::string &method,
                                             const engine::MethodResult &result)
{
    if (!result.isSuccess())
        throw ChannelCallError(channel, method, result);
    return result.value;
}

QString failureText(const engine::MethodResult &result)
{
    if (result.isError())
        return QString::fromStdString(result.errorCode + ": " + result.errorMessage);
    return QStringLiteral("NOT_IMPLEMENTED: the host does not answer this call");
}

} // namespace palimo::app
