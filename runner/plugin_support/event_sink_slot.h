#pragma once

#include "engine/event_channel.h"

#include <optional>

namespace palimo::runner {

/// The event sink of one host plugin, with the listen and cancel bodies every
/// plugin shares: listen keeps the new sink in place of any earlier one,
/// cancel drops it; both ignore their arguments and never fail.
/// Main thread only.
class EventSinkSlot {
public:
    engine::StreamHandler streamHandler();

    bool isSet() const { return _sink.has_value(); }
    /// Sends `event` when a sink is set; otherwise the event is lost.
    void send(engine::Value event) const;
    void clear() { _sink.reset(); }

private:
    std::optional<engine::EventSink> _sink;
};

} // namespace palimo::runner
