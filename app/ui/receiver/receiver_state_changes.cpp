#include "receiver_view_state.h"

#include "engine/main_queue.h"

#include <utility>

namespace palimo::app {

void ReceiverViewState::_setState(const std::function<void()> &change)
{
    if (!_mounted)
        return;
    change();
    // A change of its own (the user's Space, say) shows at once, and with it
    // the connection's.
    if (_awaitingFirstPicture)
        _releaseScreenChange(ScreenChangeRelease::Now);
    else
        notifyListeners();
}

void ReceiverViewState::_setStateAfterPendingWork(const std::function<void()> &change)
{
    if (!_mounted)
        return;
    change();
    if (_lateNotifyPending || _awaitingFirstPicture)
        return;
    _lateNotifyPending = true;
    engine::postToMainAfterPending([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->_lateNotifyPending = false;
            self->notifyChanged();
        }
    });
}

void ReceiverViewState::_setStateAfterFirstPicture(const std::function<void()> &change)
{
    if (!_mounted)
        return;
    change();
    if (!_firstPictureTimer) {
        _firstPictureTimer = std::make_unique<QTimer>();
        _firstPictureTimer->setSingleShot(true);
        QObject::connect(_firstPictureTimer.get(), &QTimer::timeout, [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->_releaseScreenChange();
        });
    }
    _awaitingFirstPicture = true;
    _firstPictureDecoding = false;
    _firstPictureTimer->start(_environment.firstPictureWait);
}

void ReceiverViewState::_firstPictureHandedOver()
{
    if (!_awaitingFirstPicture || std::exchange(_firstPictureDecoding, true))
        return;
    _firstPictureTimer->start(_environment.firstPictureDecodeWait);
}

bool ReceiverViewState::_endFirstPictureWait()
{
    if (!_awaitingFirstPicture)
        return false;
    _awaitingFirstPicture = false;
    _firstPictureTimer->stop();
    return true;
}

void ReceiverViewState::_releaseScreenChange(ScreenChangeRelease when)
{
    if (!_endFirstPictureWait())
        return;
    const auto show = [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->_mounted)
            return;
        self->notifyListeners();
        if (self->_connected)
            self->_systemChannel.send("setMenuStatus", "Android connected");
    };
    if (when == ScreenChangeRelease::Now)
        show();
    else
        // The units that came in the same read go first.
        engine::postToMainAfterPending(show);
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
