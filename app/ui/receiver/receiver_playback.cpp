#include "receiver_view_state.h"

#include "app/main/channels/channel_call_error.h"
#include "app/main/channels/media_decoder_controller.h"
#include "app/main/debug_log.h"
#include "app/main/detached_task.h"
#include "app/main/preference_store.h"
#include "app/network/tcp_receiver.h"

#include <algorithm>
#include <cmath>

namespace palimo::app {

QCoro::Task<> ReceiverViewState::play()
{
    if (!_connected || _decoder->playing())
        co_return;
    auto self = shared_from_this();
    _playbackGate.play();
    co_await _decoder->play();
    co_await invokeSystem("setMenuPlayback", true);
    co_await _tcpReceiver->sendPlaybackActive(true);
    showControls();
}

QCoro::Task<> ReceiverViewState::stop()
{
    if (!_connected || !_decoder->playing())
        co_return;
    auto self = shared_from_this();
    _playbackGate.stop();
    co_await _decoder->stop();
    co_await invokeSystem("setMenuPlayback", false);
    co_await _tcpReceiver->sendPlaybackActive(false);
    showControls(false);
}

QCoro::Task<> ReceiverViewState::setMuted(bool muted)
{
    auto self = shared_from_this();
    co_await _decoder->setMuted(muted);
    co_await invokeSystem("setMenuMuted", muted);
    co_await _preferences->setBool(QStringLiteral("muted"), muted);
}

QCoro::Task<> ReceiverViewState::setVolume(double volume)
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
    showControls();
    const std::string action = call.arguments.isString() ? call.arguments.asString() : std::string();
    if (action == "togglePlayback") {
        if (_decoder->playing())
            co_await stop();
        else
            co_await play();
    } else if (action == "toggleMute") {
        co_await setMuted(!_decoder->muted());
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
    // While the screen's change for an accepted phone waits for its first
    // picture unit, the decoder's news (the "waitingForKeyframe" of the
    // parameter sets sent just ahead of it) joins that change: shown at
    // once, its rebuild held the main thread between the parameter sets and
    // the first picture, on that picture's way to the decoder.
    if (_mounted && !_awaitingFirstPicture)
        notifyChanged();
    if (_controlsVisible && !controlsHidePending())
        scheduleControlsHide();
    _checkRotation();
}

void ReceiverViewState::_checkRotation()
{
    if (!_settings.autoRotate)
        return;
    const auto width = _decoder->width();
    const auto height = _decoder->height();
    if (!width || !height || *width <= 0 || *height <= 0)
        return;
    const QSizeF size(static_cast<double>(*width), static_cast<double>(*height));
    if (_lastVideoSize && _lastVideoSize->width() == size.width() && _lastVideoSize->height() == size.height())
        return;
    _lastVideoSize = size;
    runDetached(_resizeWindowToAspectRatio(size), QStringLiteral("Window fit failed"), shared_from_this());
}

QCoro::Task<> ReceiverViewState::_resizeWindowToAspectRatio(QSizeF size)
{
    auto self = shared_from_this();
    engine::ValueMap arguments;
    arguments.emplace("width", size.width());
    arguments.emplace("height", size.height());
    co_await invokeSystem("resizeToAspectRatio", std::move(arguments));
}

void ReceiverViewState::showControls(bool scheduleHide)
{
    _controlsAutoHide.cancel();
    if (_mounted && !_controlsVisible)
        _setState([this] { _controlsVisible = true; });
    if (scheduleHide)
        scheduleControlsHide();
}

} // namespace palimo::app
