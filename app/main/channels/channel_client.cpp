#include "channel_client.h"

#include "value_text.h"

namespace palimo::app {

ChannelClient::ChannelClient(engine::BinaryMessenger &messenger, const char *methodChannel, const char *eventChannel,
                             std::string goneText)
    : _channel(messenger, methodChannel), _events(messenger, eventChannel), _lifetime(std::move(goneText))
{}

ChannelClient::~ChannelClient()
{
    if (_eventSubscription)
        _eventSubscription->cancel();
}

void ChannelClient::dispose()
{
    if (_eventSubscription)
        _eventSubscription->cancel();
    disposeNotifier();
}

void ChannelClient::listenToEvents()
{
    if (_eventSubscription)
        return;
    // The subscription ends with the client, so `this` is still there when an event comes.
    _eventSubscription = _events.listen(
        [this](const engine::Value &event) {
            if (event.isMap())
                handleEvent(eventName(event), event);
        },
        [this](const engine::StreamError &error) { handleEventError(error); });
}

void ChannelClient::handleEventError(const engine::StreamError &) {}

} // namespace palimo::app
