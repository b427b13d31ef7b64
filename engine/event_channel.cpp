#include "event_channel.h"

namespace palimo::engine {

EventSink::EventSink(BinaryMessenger &messenger, std::string channel)
    : _messenger(&messenger), _channel(std::move(channel))
{}

void EventSink::success(Value event) const
{
    if (_messenger)
        _messenger->send(_channel, ValueList{"event", std::move(event)});
}

void EventSink::error(const std::string &code, const std::string &message, Value details) const
{
    if (_messenger)
        _messenger->send(_channel, ValueList{"error", code, message, std::move(details)});
}

void EventSink::endOfStream() const
{
    if (_messenger)
        _messenger->send(_channel, ValueList{"end"});
}

void EventSubscription::cancel()
{
    if (_cancelled)
        return;
    _cancelled = true;
    if (!_messenger)
        return;
    _messenger->setMessageHandler(_channel, {});
    _messenger->send(_channel, MethodChannel::encodeCall("cancel", Value()), [](std::optional<Value>) {});
}

EventChannel::EventChannel(BinaryMessenger &messenger, std::string name) : _messenger(messenger), _name(std::move(name))
{}

void EventChannel::setStreamHandler(StreamHandler handler)
{
    if (!handler.onListen && !handler.onCancel) {
        _messenger.setMessageHandler(_name, {});
        return;
    }
    auto listening = std::make_shared<bool>(false);
    BinaryMessenger *messenger = &_messenger;
    std::string name = _name;
    _messenger.setMessageHandler(_name, [handler = std::move(handler), listening, messenger,
                                         name](const Value &message, BinaryMessenger::Reply reply) {
        auto call = MethodChannel::decodeCall(message);
        MethodReply methodReply(std::move(reply));
        if (!call) {
            methodReply.error("MALFORMED", "Malformed stream call");
            return;
        }
        std::optional<StreamError> failure;
        if (call->method == "listen") {
            // A second listen without cancel replaces the first subscription.
            if (*listening && handler.onCancel)
                handler.onCancel(Value());
            *listening = true;
            if (handler.onListen)
                failure = handler.onListen(call->arguments, EventSink(*messenger, name));
        } else if (call->method == "cancel") {
            if (!*listening) {
                methodReply.error("error", "No active stream to cancel");
                return;
            }
            *listening = false;
            if (handler.onCancel)
                failure = handler.onCancel(call->arguments);
        } else {
            methodReply.notImplemented();
            return;
        }
        if (failure)
            methodReply.error(failure->code, failure->message);
        else
            methodReply.success();
    });
}

std::shared_ptr<EventSubscription> EventChannel::listen(EventCallback onEvent, ErrorCallback onError,
                                                        DoneCallback onDone, Value arguments)
{
    auto subscription = std::make_shared<EventSubscription>();
    subscription->_messenger = &_messenger;
    subscription->_channel = _name;
    std::weak_ptr<EventSubscription> weak = subscription;
    _messenger.setMessageHandler(
        _name, [weak, onEvent = std::move(onEvent), onError = std::move(onError),
                onDone = std::move(onDone)](const Value &message, BinaryMessenger::Reply reply) {
            reply(std::nullopt);
            auto sub = weak.lock();
            if (!sub || sub->isCancelled() || !message.isList() || message.asList().empty())
                return;
            const auto &parts = message.asList();
            const Value &kind = parts[0];
            if (kind == Value("event") && parts.size() == 2) {
                if (onEvent)
                    onEvent(parts[1]);
            } else if (kind == Value("error") && parts.size() == 4) {
                if (onError)
                    onError(StreamError{parts[1].isString() ? parts[1].asString() : std::string(),
                                        parts[2].isString() ? parts[2].asString() : std::string()});
            } else if (kind == Value("end")) {
                if (onDone)
                    onDone();
            }
        });
    _messenger.send(_name, MethodChannel::encodeCall("listen", arguments), [](std::optional<Value>) {});
    return subscription;
}

} // namespace palimo::engine
