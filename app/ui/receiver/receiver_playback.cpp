#include "receiver_view_state.h"

#include "app/main/channels/channel_call_error.h"
#include "app/main/channels/media_decoder_controller.h"
#include "app/main/debug_log.h"
#include "app/main/preference_store.h"
#include "app/network/tcp_receiver.h"
#include "app/ui/receiver/receiver_detached.h"

#include <algorithm>
#include <cmath>

namespace palimo::app {

QCoro::Task<> ReceiverViewState::_play()
{
    if (!_connected || _decoder->playing())
        co_return;
    auto self = shared_from_this();
    _playbackGate.play();
    co_await _decoder->play();
    co_await invokeSystem("setMenuPlayback", true);
    co_await _tcpReceiver->sendPlaybackActive(true);
    _showControls();
}

QCoro::Task<> ReceiverViewState::_stop()
{
    if (!_connected || !_decoder->playing())
        co_return;
    auto self = shared_from_this();
    _playbackGate.stop();
    co_await _decoder->stop();
    co_await invokeSystem("setMenuPlayback", false);
    co_await _tcpReceiver->sendPlaybackActive(false);
    _showControls(false);
}

QCoro::Task<> ReceiverViewState::_setMuted(bool muted)
{
    auto self = shared_from_this();
    co_await _decoder->setMuted(muted);
    co_await invokeSystem("setMenuMuted", muted);
    co_await _preferences->setBool(QStringLiteral("muted"), muted);
}

QCoro::Task<> ReceiverViewState::_setVolume(double volume)
{
    // Refused as the decoder refuses it, and never stored, so that a start
    // does not read it back.
    if (!std::isfinite(volume))
        co_return;
    auto self = shared_from_this();
    const double clamped = std::clamp(volume, 0.0, 1.0);
    co_await _decoder->setVolume(clamped);
    co_await _preferences->setDouble(QStringLiteral("volume"), clamped);
}

QCoro::Task<> ReceiverViewState::_handleMacSystemCall(engine::MethodCall call)
{
    if (call.method != "menuAction")
        co_return;
    auto self = shared_from_this();
    _showControls();
    const std::string action = call.arguments.isString() ? call.arguments.asString() : std::string();
    if (action == "togglePlayback") {
        if (_decoder->playing())
            co_await _stop();
        else
            co_await _play();
    } else if (action == "toggleMute") {
        co_await _setMuted(!_decoder->muted());
    }
}

QCoro::Task<> ReceiverViewState::_answerMacSystemCall(engine::MethodCall call, engine::MethodReply reply)
{
    auto self = shared_from_this();
    try {
        co_await _handleMacSystemCall(std::move(call));
    } catch (const std::exception &error) {
        // The action ends at its failing step; the host still gets its null.
        debugLog(QStringLiteral("Menu action failed: ") + QString::fromUtf8(error.what()));
    }
    reply.success();
}

void ReceiverViewState::_decoderChanged()
{
    if (_mounted)
        notifyChanged();
    if (_controlsVisible && !controlsHidePending())
        _scheduleControlsHide();
    _checkRotation();
}

void ReceiverViewState::_checkRotation()
{
    if (!_autoRotate)
        return;
    const auto width = _decoder->width();
    const auto height = _decoder->height();
    if (!width || !height || *width <= 0 || *height <= 0)
        return;
    const QSizeF size(static_cast<double>(*width), static_cast<double>(*height));
    if (_lastVideoSize && _lastVideoSize->width() == size.width() && _lastVideoSize->height() == size.height())
        return;
    _lastVideoSize = size;
    detachKeeping(shared_from_this(), _resizeWindowToAspectRatio(size), QStringLiteral("Window fit failed"));
}

QCoro::Task<> ReceiverViewState::_resizeWindowToAspectRatio(QSizeF size)
{
    auto self = shared_from_this();
    engine::ValueMap arguments;
    arguments.emplace("width", size.width());
    arguments.emplace("height", size.height());
    co_await invokeSystem("resizeToAspectRatio", std::move(arguments));
}

void ReceiverViewState::_showControls(bool scheduleHide)
{
    if (_controlsHideTimer)
        _controlsHideTimer->stop();
    if (_mounted && !_controlsVisible)
        _setState([this] { _controlsVisible = true; });
    if (scheduleHide)
        _scheduleControlsHide();
}

void ReceiverViewState::_scheduleControlsHide()
{
    if (_controlsHideTimer)
        _controlsHideTimer->stop();
    if (!_canAutoHideControls() || _disposed)
        return;
    if (!_controlsHideTimer) {
        _controlsHideTimer = std::make_unique<QTimer>();
        _controlsHideTimer->setSingleShot(true);
        QObject::connect(_controlsHideTimer.get(), &QTimer::timeout, [weak = weak_from_this()] {
            auto self = weak.lock();
            if (self && self->_mounted && self->_canAutoHideControls())
                self->_setState([raw = self.get()] { raw->_controlsVisible = false; });
        });
    }
    _controlsHideTimer->start(_environment.controlsHideDelay);
}

bool ReceiverViewState::_canAutoHideControls() const
{
    return _connected && _decoder->playing() && _decoder->hasFrame() && !_pointerOverControls && !_menuOpen;
}

bool ReceiverViewState::controlsHidePending() const
{
    return _controlsHideTimer && _controlsHideTimer->isActive();
}

} // namespace palimo::app
