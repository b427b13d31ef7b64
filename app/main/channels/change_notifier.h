#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace palimo::app {

/// Plain observable state for the native-channel clients: listeners are called
/// synchronously, once, after each change. After `disposeNotifier` nobody is
/// called any more. Main thread only.
class ChangeNotifier {
public:
    using Listener = std::function<void()>;
    using ListenerId = std::uint64_t;

    ChangeNotifier() = default;
    ChangeNotifier(const ChangeNotifier &) = delete;
    ChangeNotifier &operator=(const ChangeNotifier &) = delete;
    virtual ~ChangeNotifier() = default;

    ListenerId addListener(Listener listener);
    /// Safe to call from inside a listener; the removed listener is not called
    /// again, not even later in the same notification.
    void removeListener(ListenerId id);

    bool isNotifierDisposed() const { return _notifierDisposed; }

protected:
    void notifyListeners();
    void disposeNotifier();

private:
    std::map<ListenerId, Listener> _listeners;
    ListenerId _nextListenerId = 1;
    bool _notifierDisposed = false;
};

} // namespace palimo::app
