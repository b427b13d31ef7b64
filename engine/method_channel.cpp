#include "method_channel.h"

namespace palimo::engine {

MethodResult MethodResult::success(Value value)
{
    MethodResult r;
    r.kind = Kind::Success;
    r.value = std::move(value);
    return r;
}

MethodResult MethodResult::error(std::string code, std::string message, Value details)
{
    MethodResult r;
    r.kind = Kind::Error;
    r.errorCode = std::move(code);
    r.errorMessage = std::move(message);
    r.errorDetails = std::move(details);
    return r;
}

MethodResult MethodResult::notImplemented()
{
    return MethodResult{};
}

std::string MethodResult::debugString() const
{
    switch (kind) {
    case Kind::Success:
        return "success(" + value.debugString() + ")";
    case Kind::Error:
        return "error(" + errorCode + ": " + errorMessage + ")";
    case Kind::NotImplemented:
        break;
    }
    return "notImplemented";
}

MethodReply::MethodReply(BinaryMessenger::Reply reply) : _reply(std::move(reply)) {}

MethodReply::~MethodReply()
{
    if (_reply)
        notImplemented();
}

void MethodReply::send(const MethodResult &result)
{
    if (!_reply)
        return;
    auto reply = std::move(_reply);
    _reply = nullptr;
    if (result.isNotImplemented())
        reply(std::nullopt);
    else
        reply(MethodChannel::encodeResult(result));
}

void MethodReply::success(Value value)
{
    send(MethodResult::success(std::move(value)));
}

void MethodReply::error(const std::string &code, const std::string &message, Value details)
{
    send(MethodResult::error(code, message, std::move(details)));
}

void MethodReply::notImplemented()
{
    send(MethodResult::notImplemented());
}

void PendingResult::State::complete(MethodResult r)
{
    result = std::move(r);
    if (callback)
        callback(*result);
    if (waiter) {
        auto h = waiter;
        waiter = nullptr;
        h.resume();
    }
}

void PendingResult::then(std::function<void(const MethodResult &)> callback)
{
    if (_state->result)
        callback(*_state->result);
    else
        _state->callback = std::move(callback);
}

MethodChannel::MethodChannel(BinaryMessenger &messenger, std::string name)
    : _messenger(messenger), _name(std::move(name))
{}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    if (!handler) {
        _messenger.setMessageHandler(_name, {});
        return;
    }
    _messenger.setMessageHandler(_name,
                                 [handler = std::move(handler)](const Value &message, BinaryMessenger::Reply reply) {
                                     auto call = decodeCall(message);
                                     MethodReply methodReply(std::move(reply));
                                     if (!call) {
                                         methodReply.error("MALFORMED", "Malformed method call");
                                         return;
                                     }
                                     handler(*call, std::move(methodReply));
                                 });
}

PendingResult MethodChannel::invokeMethod(const std::string &method, Value arguments)
{
    auto state = std::make_shared<PendingResult::State>();
    _messenger.send(_name, encodeCall(method, arguments),
                    [state](std::optional<Value> answer) { state->complete(decodeResult(answer)); });
    return PendingResult(state);
}

void MethodChannel::invokeMethodWithoutReply(const std::string &method, Value arguments)
{
    _messenger.send(_name, encodeCall(method, arguments));
}

Value MethodChannel::encodeCall(const std::string &method, const Value &arguments)
{
    return ValueMap{{"method", method}, {"args", arguments}};
}

std::optional<MethodCall> MethodChannel::decodeCall(const Value &message)
{
    const Value *method = message.find("method");
    if (!method || !method->isString())
        return std::nullopt;
    const Value *args = message.find("args");
    return MethodCall{method->asString(), args ? *args : Value()};
}

Value MethodChannel::encodeResult(const MethodResult &result)
{
    if (result.isSuccess())
        return ValueList{"ok", result.value};
    return ValueList{"error", result.errorCode, result.errorMessage, result.errorDetails};
}

MethodResult MethodChannel::decodeResult(const std::optional<Value> &message)
{
    if (!message || !message->isList() || message->asList().empty())
        return MethodResult::notImplemented();
    const auto &list = message->asList();
    if (list[0] == Value("ok") && list.size() == 2)
        return MethodResult::success(list[1]);
    if (list[0] == Value("error") && list.size() == 4 && list[1].isString() && list[2].isString())
        return MethodResult::error(list[1].asString(), list[2].asString(), list[3]);
    return MethodResult::notImplemented();
}

} // namespace palimo::engine
