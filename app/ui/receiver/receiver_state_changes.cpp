#include "receiver_view_state.h"

#include "engine/main_queue.h"

namespace palimo::app {

void ReceiverViewState::_setState(const std::function<void()> &change)
{
    if (!_mounted)
        return;
    change();
    notifyListeners();
}

void ReceiverViewState::_setStateAfterPendingWork(const std::function<void()> &change)
{
    if (!_mounted)
        return;
    change();
    if (_lateNotifyPending)
        return;
    _lateNotifyPending = true;
    engine::postToMainAfterPending([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->_lateNotifyPending = false;
            self->notifyChanged();
        }
    });
}

void ReceiverViewState::notifyChanged()
{
    _setState([] {});
}

void ReceiverViewState::setShowPairingQr(bool show)
{
    _setState([this, show] { _showPairingQr = show; });
}

void ReceiverViewState::setQualityPreset(const QString &preset)
{
    _setState([this, &preset] { _settings.qualityPreset = preset; });
}

void ReceiverViewState::setDisplayMode(const QString &mode)
{
    _setState([this, &mode] { _settings.displayMode = mode; });
}

void ReceiverViewState::setShowStats(bool show)
{
    _setState([this, show] { _settings.showStats = show; });
}

void ReceiverViewState::setAlwaysOnTop(bool onTop)
{
    _setState([this, onTop] { _settings.alwaysOnTop = onTop; });
}

void ReceiverViewState::setAutoRotate(bool autoRotate)
{
    _setState([this, autoRotate] { _settings.autoRotate = autoRotate; });
}

QCoro::Task<engine::Value> ReceiverViewState::invokeSystem(std::string method, engine::Value arguments)
{
    auto self = shared_from_this();
    co_return co_await _systemChannel.invoke(std::move(method), std::move(arguments));
}

} // namespace palimo::app
