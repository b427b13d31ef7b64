#include "receiver_screen.h"

#include "app/main/channels/media_decoder_controller.h"
#include "app/main/channels/media_recorder_controller.h"
#include "app/main/desktop/reduce_motion.h"
#include "app/main/desktop/reduce_motion_watch.h"
#include "app/main/detached_task.h"
#include "app/network/discovery_service.h"
#include "app/network/tcp_receiver.h"
#include "app/ui/pairing/paired_devices_dialog.h"
#include "app/ui/pairing/pairing_approval_dialog.h"
#include "app/ui/pairing/pairing_card.h"
#include "app/ui/receiver/more_menu.h"
#include "app/ui/receiver/more_menu_actions.h"
#include "app/ui/receiver/playback_bar.h"
#include "app/ui/receiver/receiver_shortcuts.h"
#include "app/ui/receiver/receiver_view.h"
#include "app/ui/receiver/receiver_view_model.h"
#include "app/ui/receiver/receiver_view_state.h"
#include "app/ui/theme/plm_accessibility.h"
#include "app/ui/theme/plm_theme.h"
#include "app/ui/usb/usb_pairing_uri.h"
#include "app/ui/usb/usb_setup_dialog.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace palimo::app {
namespace {

constexpr int kSnackBarMs = 4000;
// The recorder reports progress once per written frame; the pill's seconds and
// tenths of a mebibyte are read by a person, so a few refreshes a second do.
constexpr int kRecordingProgressMs = 250;

} // namespace

ReceiverScreen::ReceiverScreen(engine::AppContext context, QWidget *parent)
    : ReceiverScreen(context.textures, ReceiverStateEnvironment{context.messenger}, parent)
{}

ReceiverScreen::ReceiverScreen(engine::TextureRegistry &textures, ReceiverStateEnvironment environment, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ReceiverScreen"));
    // Before any widget of the screen is made, so that each gets its interface from the start.
    installPlmAccessibility();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _view = new ReceiverView(textures, this);
    layout->addWidget(_view);

    environment.ui = this;
    _state = ReceiverViewState::create(std::move(environment));
    _card = new PairingCard;
    _view->setPairingCard(_card);
    // The desktop's switch is followed while the program runs.
    auto *motion = new ReduceMotionWatch(defaultKdeglobalsPath(), this);
    _bar = new PlaybackBar(motion->reduceMotion(), _view);
    connect(motion, &ReduceMotionWatch::changed, _bar, &PlaybackBar::setReduceMotion);
    _view->setPlaybackBar(_bar);
    wirePairingCard();
    wirePlaybackBar();

    _view->setKeysBlocked([this] { return _state->menuOpen(); });
    connect(_view, &ReceiverView::shortcutTriggered, this,
            [this](ShortcutIntent intent) { applyShortcut(*_state, intent); });
    connect(_view, &ReceiverView::pointerMoved, this, [this] {
        if (_state->mounted())
            _state->showControls();
    });
    connect(_view, &ReceiverView::stopRecordingClicked, this,
            [this] { runDetached(stopRecording(*_state), QStringLiteral("Recording failed"), _state); });
    _listener = _state->addListener([this] { rebuild(); });
    _progressTimer = new QTimer(this);
    _progressTimer->setSingleShot(true);
    _progressTimer->setInterval(kRecordingProgressMs);
    connect(_progressTimer, &QTimer::timeout, this, [this] {
        ReceiverViewModel model;
        setRecorderFields(model, _state->session().recorder());
        _view->renderRecordingPill(model);
    });
    // Progress changes nothing but the pill: it is refreshed at most once per
    // interval with the latest values, and the screen is not rebuilt for it.
    _progressListener = _state->session().recorder().addProgressListener([this] {
        if (!_progressTimer->isActive())
            _progressTimer->start();
    });
    rebuild();
}

ReceiverScreen::~ReceiverScreen()
{
    _state->removeListener(_listener);
    _state->session().recorder().removeProgressListener(_progressListener);
    _state->dispose();
}

void ReceiverScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    _state->start();
    rebuild();
}

void ReceiverScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}

void ReceiverScreen::rebuild()
{
    const ReceiverViewModel model = receiverViewModelOf(*_state);
    _view->render(model);

    PairingCardModel card;
    const std::optional<int> port =
        _state->session().tcpReceiver() ? _state->session().tcpReceiver()->localPort() : std::nullopt;
    card.online = _state->session().receiverStarted() && port.has_value();
    card.showPairingQr = _state->showPairingQr();
    card.localIp = _state->session().localIp();
    card.port = port.value_or(0);
    if (card.online && card.showPairingQr)
        card.qrData = _state->session().pairing().qrPayload(_state->session().localIp(), card.port);
    card.lastError = receiver_rules::errorText(model);
    card.startFailure = _state->session().startFailure();
    card.discoveryUnavailable = _state->session().discovery().advertisingFailed();
    card.usbSetupOpening = _dialogPhase == DialogPhase::Opening;
    _card->setModel(card);

    _bar->setModel(playbackBarModel(*_state));
}

void ReceiverScreen::wirePairingCard()
{
    _card->setMoreMenuButton(makeMoreMenu());
    connect(_card, &PairingCard::connectWithUsbClicked, this,
            [this] { runDetached(showUsbSetup(), QStringLiteral("USB setup failed")); });
    connect(_card, &PairingCard::pairedDevicesClicked, this,
            [this] { runDetached(showPairingDevices(), QStringLiteral("Paired devices failed")); });
    connect(_card, &PairingCard::tryAgainClicked, this, [this] { _state->session().retryStart(); });
    connect(_card, &PairingCard::pairNewClicked, this, [this] {
        _state->session().pairing().rotatePairingQr();
        _state->setShowPairingQr(true);
    });
}

void ReceiverScreen::wirePlaybackBar()
{
    _bar->setMoreMenuButton(makeMoreMenu());
    connect(_bar, &PlaybackBar::playClicked, this,
            [this] { runDetached(_state->session().play(), QStringLiteral("Play failed"), _state); });
    connect(_bar, &PlaybackBar::stopClicked, this,
            [this] { runDetached(_state->session().stop(), QStringLiteral("Stop failed"), _state); });
    connect(_bar, &PlaybackBar::muteClicked, this, [this] {
        runDetached(_state->session().setMuted(!_state->session().decoder().muted()), QStringLiteral("Mute failed"),
                    _state);
    });
    connect(_bar, &PlaybackBar::volumeMoved, this, [this](double volume) {
        runDetached(_state->session().setVolume(volume), QStringLiteral("Volume change failed"), _state);
    });
    connect(_bar, &PlaybackBar::recordClicked, this,
            [this] { runDetached(toggleRecording(*_state), QStringLiteral("Recording failed"), _state); });
    connect(_bar, &PlaybackBar::screenshotClicked, this,
            [this] { runDetached(saveScreenshot(*_state), QStringLiteral("Screenshot failed"), _state); });
    connect(_bar, &PlaybackBar::pointerEntered, this, [this] { _state->setPointerOverControls(true); });
    connect(_bar, &PlaybackBar::pointerLeft, this, [this] { _state->setPointerOverControls(false); });
    // The bar stays while the keyboard is in it; Tab into a hidden bar brings it back.
    connect(_bar, &PlaybackBar::focusEntered, this, [this] {
        _state->setFocusInControls(true);
        _state->showControls(false);
    });
    connect(_bar, &PlaybackBar::focusLeft, this, [this] { _state->setFocusInControls(false); });
}

QWidget *ReceiverScreen::makeMoreMenu()
{
    auto *menu = new MoreMenu([this] { return moreMenuModel(*_state); });
    connect(menu, &MoreMenu::opened, this, [this] { moreMenuOpened(*_state); });
    connect(menu, &MoreMenu::chosen, this, [this](const QString &value) {
        runDetached(moreMenuChosen(*_state, value), QStringLiteral("More-menu action failed"), _state);
    });
    connect(menu, &MoreMenu::closedWithoutChoice, this, [this] { moreMenuClosedWithoutChoice(*_state); });
    return menu;
}

void ReceiverScreen::showPairingApproval(std::shared_ptr<PairingApprovalRequest> request)
{
    auto tell = [screen = QPointer<ReceiverScreen>(this),
                 weak = std::weak_ptr<ReceiverViewState>(_state)](const QString &text) {
        auto state = weak.lock();
        if (screen && state && state->mounted())
            screen->showSnackBar(text);
    };
    runDetached(app::showPairingApproval(QPointer<QWidget>(_view), std::move(request), std::move(tell)),
                QStringLiteral("Pairing approval failed"));
}

void ReceiverScreen::setDialogPhase(DialogPhase phase)
{
    _dialogPhase = phase;
    rebuild();
}

QCoro::Task<> ReceiverScreen::showPairingDevices()
{
    // While one of the screen's dialogs is being opened or is open, its controls do nothing more.
    if (_dialogPhase != DialogPhase::None)
        co_return;
    QPointer<ReceiverScreen> self(this);
    setDialogPhase(DialogPhase::Open);
    std::weak_ptr<ReceiverViewState> weak = _state;
    PairedDevicesHooks hooks;
    hooks.screenShown = [weak] {
        auto state = weak.lock();
        return state && state->mounted();
    };
    hooks.showPairingQr = [weak] {
        if (auto state = weak.lock())
            state->setShowPairingQr(true);
    };
    auto state = _state;
    co_await app::showPairingDevices(QPointer<QWidget>(_view), state->session().pairing(), std::move(hooks));
    if (self)
        self->setDialogPhase(DialogPhase::None);
}

QCoro::Task<> ReceiverScreen::showUsbSetup()
{
    if (_dialogPhase != DialogPhase::None)
        co_return;
    QPointer<ReceiverScreen> self(this);
    // Listing the phones can take the host's whole adb time-out: "Connect with USB" says it is working.
    setDialogPhase(DialogPhase::Opening);
    std::weak_ptr<ReceiverViewState> weak = _state;
    UsbSetupHooks hooks;
    hooks.opened = [self] {
        if (self)
            self->setDialogPhase(DialogPhase::Open);
    };
    hooks.screenShown = [weak] {
        auto state = weak.lock();
        return state && state->mounted();
    };
    hooks.listenerPort = [weak]() -> std::optional<int> {
        auto state = weak.lock();
        return state && state->session().tcpReceiver() ? state->session().tcpReceiver()->localPort() : std::nullopt;
    };
    hooks.pairingUri = [weak] {
        auto state = weak.lock();
        return state ? usbPairingUri(state->session().pairing()) : QString();
    };
    hooks.tell = [screen = QPointer<ReceiverScreen>(this), weak](const QString &text) {
        auto state = weak.lock();
        if (screen && state && state->mounted())
            screen->showSnackBar(text);
    };
    auto state = _state;
    co_await app::showUsbSetup(QPointer<QWidget>(_view), state->session().usb(), std::move(hooks));
    if (self)
        self->setDialogPhase(DialogPhase::None);
}

void ReceiverScreen::showSnackBar(const QString &text)
{
    auto *bar = new QLabel(text, _view);
    bar->setObjectName(QStringLiteral("PlmSnackBar"));
    const PlmTheme theme = PlmTheme::dark();
    bar->setStyleSheet(QStringLiteral("QLabel#PlmSnackBar { background: %1; color: %2; border: 1px solid %3; "
                                      "border-radius: 12px; padding: 12px 18px; }")
                           .arg(cssColor(theme.raisedSurface), cssColor(theme.onSurface), cssColor(theme.hairline)));
    // Within the window however long the path: it wraps (at any character, paths have few spaces).
    constexpr int kSide = 12;
    const int room = std::max(0, _view->width() - 2 * kSide);
    bar->setWordWrap(true);
    bar->setText(QString(text).replace(QLatin1Char('/'), QStringLiteral("/\u200b")));
    bar->setAccessibleName(text);
    const int width = std::min(bar->sizeHint().width(), room);
    bar->resize(width, bar->heightForWidth(width));
    // Above the playback bar and its notice, however many lines the bar takes.
    const int bottom = std::max(110, _view->bottomTaken() + 8);
    bar->move((_view->width() - width) / 2, std::max(0, _view->height() - bar->height() - bottom));
    bar->show();
    bar->raise();
    QTimer::singleShot(kSnackBarMs, bar, &QObject::deleteLater);
}

} // namespace palimo::app
