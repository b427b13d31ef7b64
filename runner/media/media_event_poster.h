#pragma once

#include "engine/value.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace palimo::runner {

/// Receives every event map of a media object, on the main thread.
using MediaEventHandler = std::function<void(const engine::ValueMap &event)>;

/// The event posting shared by the audio player and the video decoder.
///
/// The owner keeps the poster as a member; the poster's shared state lives
/// exactly as long as the owner. `emit` may be called on any thread: it posts
/// to the main queue a step that holds that state weakly and the map strongly,
/// and there hands the map to the handler only while the owner still exists
/// and `markDisposed` has not been called. An event posted before disposal
/// but delivered after it is dropped.
class MediaEventPoster {
public:
    explicit MediaEventPoster(MediaEventHandler handler);

    void emit(engine::ValueMap event) const;
    void markDisposed() { _state->disposed.store(true); }
    bool isDisposed() const { return _state->disposed.load(); }
    /// Calls the handler at once unless disposed. Main thread only.
    void deliverNow(const engine::ValueMap &event) const;

private:
    struct State {
        MediaEventHandler handler;
        std::atomic<bool> disposed{false};
    };
    std::shared_ptr<State> _state;
};

} // namespace palimo::runner
