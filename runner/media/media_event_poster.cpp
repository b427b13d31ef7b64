#include "runner/media/media_event_poster.h"

#include "engine/main_queue.h"

namespace palimo::runner {

MediaEventPoster::MediaEventPoster(MediaEventHandler handler) : _state(std::make_shared<State>())
{
    _state->handler = std::move(handler);
}

void MediaEventPoster::emit(engine::ValueMap event) const
{
    std::weak_ptr<State> weak = _state;
    engine::postToMain([weak, event = std::move(event)] {
        auto state = weak.lock();
        if (!state || state->disposed.load() || !state->handler)
            return;
        state->handler(event);
    });
}

void MediaEventPoster::deliverNow(const engine::ValueMap &event) const
{
    if (!_state->disposed.load() && _state->handler)
        _state->handler(event);
}

} // namespace palimo::runner
