#pragma once

#include "change_notifier.h"

#include "app/main/lifetime_token.h"
#include "engine/binary_messenger.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "engine/value.h"

#include <memory>
#include <string>

namespace palimo::app {

/// What the three native-channel clients share: the method channel they call,
/// the subscription to its event channel and their end. A client subscribes
/// with `listenToEvents` and gets each map event in `handleEvent` while it is
/// neither disposed nor destroyed; `dispose` (and the destructor) end the
/// subscription, and `dispose` drops every listener. Main thread only.
class ChannelClient : public ChangeNotifier {
public:
    ~ChannelClient() override;

    /// Ends the subscription and drops every listener; nothing is notified afterwards.
    virtual void dispose();

protected:
    ChannelClient(engine::BinaryMessenger &messenger, const char *methodChannel, const char *eventChannel,
                  std::string goneText = "the channel client was destroyed");

    /// Subscribes to the event channel; a later call keeps the first subscription.
    void listenToEvents();
    /// A map event; `kind` is its "event" entry, empty when it has none.
    virtual void handleEvent(const std::string &kind, const engine::Value &event) = 0;
    /// The event stream reported an error; ignored unless a client says otherwise.
    virtual void handleEventError(const engine::StreamError &error);

    engine::MethodChannel &channel() { return _channel; }
    /// Taken before a wait, asked after it: whether the client still exists.
    LifetimeToken::Watch lifetime() const { return _lifetime.watch(); }

private:
    engine::MethodChannel _channel;
    engine::EventChannel _events;
    std::shared_ptr<engine::EventSubscription> _eventSubscription;
    LifetimeToken _lifetime;
};

} // namespace palimo::app
