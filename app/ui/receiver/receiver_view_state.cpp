#include "receiver_view_state.h"

#include "app/main/channels/media_decoder_controller.h"
#include "app/main/detached_task.h"
#include "app/ui/receiver/receiver_screen_ui.h"

namespace palimo::app {

std::shared_ptr<ReceiverViewState> ReceiverViewState::create(ReceiverStateEnvironment environment)
{
    return std::shared_ptr<ReceiverViewState>(new ReceiverViewState(std::move(environment)));
}

ReceiverViewState::ReceiverViewState(ReceiverStateEnvironment environment)
    : _ui(environment.ui), _session(ReceiverSession::create(environment)),
      _controlsAutoHide(
          environment.controlsHideDelay,
          [this] { return _session->connected() && _session->decoder().playing() && _session->decoder().hasFrame(); },
          [this] {
              auto self = shared_from_this(); // while the listeners rebuild
              _setState([this] { _controlsVisible = false; });
          })
{
    _session->setScreen(this);
    _sessionListener = _session->addListener([this] { notifyListeners(); });
}

ReceiverViewState::~ReceiverViewState()
{
    // The session may outlive the screen while its actions run.
    _session->setScreen(nullptr);
    _session->removeListener(_sessionListener);
}

void ReceiverViewState::start()
{
    _session->start();
}

void ReceiverViewState::dispose()
{
    if (!mounted())
        return;
    auto self = shared_from_this();
    _controlsAutoHide.end();
    _session->dispose();
    disposeNotifier();
}

void ReceiverViewState::_setState(const std::function<void()> &change)
{
    if (!mounted())
        return;
    change();
    _session->showChange();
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

void ReceiverViewState::showControls(bool scheduleHide)
{
    _controlsAutoHide.cancel();
    if (mounted() && !_controlsVisible)
        _setState([this] { _controlsVisible = true; });
    if (scheduleHide)
        scheduleControlsHide();
}

void ReceiverViewState::pairingReady(bool hasPairedDevice)
{
    _showPairingQr = !hasPairedDevice;
}

void ReceiverViewState::settingsRead(const ReceiverSettings &settings)
{
    _settings = settings;
}

void ReceiverViewState::connectionChanged(bool connected)
{
    _controlsVisible = true;
    if (!connected)
        return;
    _showPairingQr = false;
    scheduleControlsHide();
}

void ReceiverViewState::clientsChanged()
{
    if (_controlsVisible && !controlsHidePending())
        scheduleControlsHide();
    _checkRotation();
}

void ReceiverViewState::pairingApprovalRequested(std::shared_ptr<PairingApprovalRequest> request)
{
    // Without a UI the request waits for the pairing manager's time-out.
    if (_ui)
        _ui->showPairingApproval(std::move(request));
}

void ReceiverViewState::playbackSwitched(bool playing)
{
    // Stopped, the bar stays.
    showControls(playing);
}

void ReceiverViewState::menuActionReceived()
{
    showControls();
}

void ReceiverViewState::_checkRotation()
{
    if (!_settings.autoRotate)
        return;
    const auto width = _session->decoder().width();
    const auto height = _session->decoder().height();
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
    co_await _session->invokeSystem("resizeToAspectRatio", std::move(arguments));
}

} // namespace palimo::app
