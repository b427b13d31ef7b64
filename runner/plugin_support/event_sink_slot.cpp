#include "event_sink_slot.h"

namespace palimo::runner {

engine::StreamHandler EventSinkSlot::streamHandler()
{
    engine::StreamHandler handler;
    handler.onListen = [this](const engine::Value &, engine::EventSink sink) -> std::optional<engine::StreamError> {
        _sink = std::move(sink);
        return std::nullopt;
    };
    handler.onCancel = [this](const engine::Value &) -> std::optional<engine::StreamError> {
        _sink.reset();
        return std::nullopt;
    };
    return handler;
}

void EventSinkSlot::send(engine::Value event) const
{
    if (_sink)
        _sink->success(std::move(event));
}

} // namespace palimo::runner
