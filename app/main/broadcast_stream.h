#pragma once

#include "app/main/resume_on_main.h"

#include "engine/main_queue.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace palimo::app {

namespace detail {

struct ListenerState {
    std::uint64_t since = 0; // first event sequence number this listener gets
    bool active = true;
};

} // namespace detail

/// A listener's handle on a broadcast stream. Dropping the handle keeps the
/// listener; `cancel` stops every further delivery, also of queued events.
class StreamSubscription {
public:
    StreamSubscription() = default;
    explicit StreamSubscription(std::shared_ptr<detail::ListenerState> state) : _state(std::move(state)) {}

    void cancel()
    {
        if (_state)
            _state->active = false;
    }
    bool isActive() const { return _state && _state->active; }

private:
    std::shared_ptr<detail::ListenerState> _state;
};

template <typename T> class BroadcastController;

/// A view of a BroadcastController that listeners subscribe to.
template <typename T> class BroadcastStream {
public:
    using DataCallback = std::function<void(const T &)>;
    using DoneCallback = std::function<void()>;

    /// Subscribes to the events added from now on. Each is delivered on a later
    /// turn of the main loop, in the order added; `onDone` follows the close.
    StreamSubscription listen(DataCallback onData, DoneCallback onDone = {}) const;

private:
    friend class BroadcastController<T>;
    struct Core;
    explicit BroadcastStream(std::shared_ptr<Core> core) : _core(std::move(core)) {}
    std::shared_ptr<Core> _core;
};

/// The writing end of a broadcast stream, main thread only. Events added while
/// nobody listens are lost; after `close` nothing more is added.
template <typename T> class BroadcastController {
public:
    BroadcastController() : _core(std::make_shared<Core>()) {}
    BroadcastController(const BroadcastController &) = delete;
    BroadcastController &operator=(const BroadcastController &) = delete;

    /// A new view of this controller.
    BroadcastStream<T> stream() const { return BroadcastStream<T>(_core); }

    void add(T event)
    {
        if (_core->closed || !_core->hasListeners())
            return;
        _core->queue.push_back(Item{_core->nextSeq++, std::move(event), false});
        _core->schedule();
    }

    bool isClosed() const { return _core->closed; }
    bool hasListener() const { return _core->hasListeners(); }

    /// Closes the controller; completes once the listeners were told (a later turn).
    QCoro::Task<> close()
    {
        if (!_core->closed) {
            _core->closed = true;
            _core->queue.push_back(Item{_core->nextSeq++, std::nullopt, true});
            _core->schedule();
        }
        ResumeOnMain nextTurn;
        co_await nextTurn;
    }

private:
    using Core = typename BroadcastStream<T>::Core;
    using Item = typename Core::Item;
    std::shared_ptr<Core> _core;
};

template <typename T> struct BroadcastStream<T>::Core : std::enable_shared_from_this<Core> {
    struct Item {
        std::uint64_t seq;
        std::optional<T> event;
        bool done;
    };
    struct Listener {
        std::shared_ptr<detail::ListenerState> state;
        DataCallback onData;
        DoneCallback onDone;
    };

    std::vector<std::shared_ptr<const Listener>> listeners;
    std::deque<Item> queue;
    std::uint64_t nextSeq = 0;
    bool closed = false;
    bool scheduled = false;

    bool hasListeners()
    {
        std::erase_if(listeners, [](const auto &l) { return !l->state->active; });
        return !listeners.empty();
    }

    void schedule()
    {
        if (scheduled)
            return;
        scheduled = true;
        engine::postToMain([weak = this->weak_from_this()] {
            if (auto self = weak.lock())
                self->drain();
        });
    }

    void drain()
    {
        scheduled = false;
        // Only what was queued before this turn; events added by listeners now go
        // out on the next turn.
        std::size_t count = queue.size();
        auto keep = this->shared_from_this();
        while (count-- > 0 && !queue.empty()) {
            Item item = std::move(queue.front());
            queue.pop_front();
            const auto snapshot = listeners; // listeners may subscribe or cancel meanwhile
            for (const auto &entry : snapshot) {
                const Listener &listener = *entry;
                if (!listener.state->active || listener.state->since > item.seq)
                    continue;
                if (item.done) {
                    listener.state->active = false;
                    if (listener.onDone)
                        listener.onDone();
                } else if (listener.onData) {
                    listener.onData(*item.event);
                }
            }
        }
        if (!queue.empty())
            schedule();
    }
};

template <typename T> StreamSubscription BroadcastStream<T>::listen(DataCallback onData, DoneCallback onDone) const
{
    auto state = std::make_shared<detail::ListenerState>();
    if (_core->closed) {
        // A closed stream only says that it is done.
        state->active = false;
        if (onDone)
            engine::postToMain(std::move(onDone));
        return StreamSubscription(state);
    }
    state->since = _core->nextSeq;
    _core->listeners.push_back(std::make_shared<const typename Core::Listener>(
        typename Core::Listener{state, std::move(onData), std::move(onDone)}));
    return StreamSubscription(state);
}

} // namespace palimo::app
