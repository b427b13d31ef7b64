#include "binary_messenger.h"

#include "main_queue.h"

namespace palimo::engine {

std::shared_ptr<MessengerCore> MessengerCore::create()
{
    return std::shared_ptr<MessengerCore>(new MessengerCore());
}

void BinaryMessenger::send(const std::string &channel, Value message, Reply onReply)
{
    std::weak_ptr<MessengerCore> weakCore = _core.weak_from_this();
    const int targetSide = 1 - _side;
    postToMain([weakCore, targetSide, channel, message = std::move(message), onReply = std::move(onReply)]() mutable {
        auto core = weakCore.lock();
        if (!core)
            return;
        BinaryMessenger &target = targetSide == 0 ? core->appEnd() : core->hostEnd();
        auto it = target._handlers.find(channel);
        if (it == target._handlers.end()) {
            if (onReply)
                postToMain([onReply = std::move(onReply)] { onReply(std::nullopt); });
            return;
        }
        // Keep the handler alive even if it removes itself while running.
        std::shared_ptr<MessageHandler> handler = it->second;
        auto replied = std::make_shared<bool>(false);
        Reply reply = [onReply = std::move(onReply), replied, weakCore](std::optional<Value> answer) {
            if (*replied)
                return;
            *replied = true;
            if (!onReply || weakCore.expired())
                return;
            postToMain([onReply, answer = std::move(answer)]() mutable { onReply(std::move(answer)); });
        };
        (*handler)(message, std::move(reply));
    });
}

void BinaryMessenger::setMessageHandler(const std::string &channel, MessageHandler handler)
{
    if (handler)
        _handlers[channel] = std::make_shared<MessageHandler>(std::move(handler));
    else
        _handlers.erase(channel);
}

bool BinaryMessenger::hasMessageHandler(const std::string &channel) const
{
    return _handlers.count(channel) != 0;
}

} // namespace palimo::engine
