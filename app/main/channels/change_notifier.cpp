#include "change_notifier.h"

#include <vector>

namespace palimo::app {

ChangeNotifier::ListenerId ChangeNotifier::addListener(Listener listener)
{
    const ListenerId id = _nextListenerId++;
    _listeners.emplace(id, std::move(listener));
    return id;
}

void ChangeNotifier::removeListener(ListenerId id)
{
    _listeners.erase(id);
}

void ChangeNotifier::notifyListeners()
{
    if (_notifierDisposed)
        return;
    // A listener may add or remove listeners, or dispose the notifier: walk a
    // snapshot of the ids and look each one up again before calling it.
    std::vector<ListenerId> ids;
    ids.reserve(_listeners.size());
    for (const auto &[id, listener] : _listeners)
        ids.push_back(id);
    for (ListenerId id : ids) {
        if (_notifierDisposed)
            return;
        const auto found = _listeners.find(id);
        if (found == _listeners.end())
            continue;
        Listener listener = found->second; // the listener may remove itself
        listener();
    }
}

void ChangeNotifier::disposeNotifier()
{
    _notifierDisposed = true;
    _listeners.clear();
}

} // namespace palimo::app
