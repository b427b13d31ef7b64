#include "receiver_pairing_parts.h"

#include "app/main/channels/media_decoder_controller.h"
#include "app/main/detached_task.h"
#include "app/network/tcp_receiver.h"
#include "app/ui/receiver/more_menu.h"
#include "app/ui/receiver/more_menu_actions.h"
#include "app/ui/receiver/playback_bar.h"
#include "app/ui/receiver/receiver_view_state.h"
#include "app/ui/usb/usb_pairing_uri.h"
#include "app/ui/usb/usb_setup_dialog.h"
#include "paired_devices_dialog.h"
#include "pairing_approval_dialog.h"
#include "pairing_card.h"
#include "pairing_look.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace palimo::app {

namespace {

constexpr int kSnackBarMs = 4000;
constexpr int kSnackBarBottom = 100;

/// A floating note without an action that goes away by itself.
class SnackBar : public QWidget {
public:
    SnackBar(const QString &text, QWidget *screen) : QWidget(screen)
    {
        setObjectName(QStringLiteral("SnackBar"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(18, 12, 18, 12);
        QLabel *label = look::text(text, 14, false, look::onSurface(), this);
        label->setObjectName(QStringLiteral("snackBarText"));
        layout->addWidget(label);
        adjustSize();
        move((screen->width() - width()) / 2, screen->height() - kSnackBarBottom - height());
        show();
        raise();
        QTimer::singleShot(kSnackBarMs, this, &QObject::deleteLater);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(look::hairline(), 1));
        painter.setBrush(look::raisedSurface());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

template <typename Action> void runOnState(const std::weak_ptr<ReceiverViewState> &weak, Action action, QString what)
{
    if (auto state = weak.lock())
        runDetached(action(*state), std::move(what));
}

} // namespace

PairingCardModel pairingCardModel(const ReceiverViewState &state)
{
    PairingCardModel model;
    const TcpReceiver *receiver = state.tcpReceiver();
    const std::optional<int> port = receiver ? receiver->localPort() : std::nullopt;
    model.online = state.receiverStarted() && port.has_value();
    model.showPairingQr = state.showPairingQr();
    model.localIp = state.localIp();
    model.port = port.value_or(0);
    if (model.online && model.showPairingQr)
        model.qrData = state.pairing().qrPayload(model.localIp, model.port);
    return model;
}

ReceiverPairingParts::ReceiverPairingParts(QWidget *screen, std::shared_ptr<ReceiverViewState> state, bool reduceMotion)
    : _screen(screen), _state(state), _card(new PairingCard), _bar(new PlaybackBar(reduceMotion))
{
    _card->setMoreMenuButton(_makeMoreMenu());
    _bar->setMoreMenuButton(_makeMoreMenu());

    const std::weak_ptr<ReceiverViewState> weak = state;
    QObject::connect(_card, &PairingCard::connectWithUsbClicked, _card,
                     [this] { runDetached(showUsbSetup(), QStringLiteral("USB setup")); });
    QObject::connect(_card, &PairingCard::pairedDevicesClicked, _card,
                     [this] { runDetached(showPairingDevices(), QStringLiteral("Paired devices")); });
    QObject::connect(_card, &PairingCard::pairNewClicked, _card, [weak] {
        if (auto s = weak.lock()) {
            s->pairing().rotatePairingQr();
            s->setShowPairingQr(true);
        }
    });

    QObject::connect(_bar, &PlaybackBar::playClicked, _bar, [weak] {
        runOnState(
            weak, [](ReceiverViewState &s) { return s._play(); }, "Play");
    });
    QObject::connect(_bar, &PlaybackBar::stopClicked, _bar, [weak] {
        runOnState(
            weak, [](ReceiverViewState &s) { return s._stop(); }, "Stop");
    });
    QObject::connect(_bar, &PlaybackBar::muteClicked, _bar, [weak] {
        runOnState(
            weak, [](ReceiverViewState &s) { return s._setMuted(!s.decoder().muted()); }, "Mute");
    });
    QObject::connect(_bar, &PlaybackBar::volumeMoved, _bar, [weak](double volume) {
        runOnState(
            weak, [volume](ReceiverViewState &s) { return s._setVolume(volume); }, "Volume");
    });
    QObject::connect(_bar, &PlaybackBar::recordClicked, _bar, [weak] {
        runOnState(
            weak, [](ReceiverViewState &s) { return toggleRecording(s); }, "Record");
    });
    QObject::connect(_bar, &PlaybackBar::screenshotClicked, _bar, [weak] {
        runOnState(
            weak, [](ReceiverViewState &s) { return saveScreenshot(s); }, "Screenshot");
    });
    QObject::connect(_bar, &PlaybackBar::pointerEntered, _bar, [weak] {
        if (auto s = weak.lock())
            s->setPointerOverControls(true);
    });
    QObject::connect(_bar, &PlaybackBar::pointerLeft, _bar, [weak] {
        if (auto s = weak.lock())
            s->setPointerOverControls(false);
    });

    _listener = state->addListener([this] { refresh(); });
    refresh();
}

ReceiverPairingParts::~ReceiverPairingParts()
{
    // The card's and the bar's buttons call back into this object.
    if (_card)
        QObject::disconnect(_card, nullptr, _card, nullptr);
    if (auto state = _state.lock())
        state->removeListener(_listener);
}

MoreMenu *ReceiverPairingParts::_makeMoreMenu()
{
    const std::weak_ptr<ReceiverViewState> weak = _state;
    auto *menu = new MoreMenu([weak] {
        auto s = weak.lock();
        return s ? moreMenuModel(*s) : MoreMenuModel{};
    });
    QObject::connect(menu, &MoreMenu::opened, menu, [weak] {
        if (auto s = weak.lock())
            moreMenuOpened(*s);
    });
    QObject::connect(menu, &MoreMenu::closedWithoutChoice, menu, [weak] {
        if (auto s = weak.lock())
            moreMenuClosedWithoutChoice(*s);
    });
    QObject::connect(menu, &MoreMenu::chosen, menu, [weak](const QString &value) {
        runOnState(
            weak, [value](ReceiverViewState &s) { return moreMenuChosen(s, value); }, "More menu");
    });
    return menu;
}

void ReceiverPairingParts::refresh()
{
    auto state = _state.lock();
    if (!state)
        return;
    if (_card)
        _card->setModel(pairingCardModel(*state));
    if (_bar)
        _bar->setModel(playbackBarModel(*state));
}

void ReceiverPairingParts::showPairingApproval(std::shared_ptr<PairingApprovalRequest> request)
{
    runDetached(app::showPairingApproval(_screen, std::move(request)), QStringLiteral("Pairing approval"));
}

QCoro::Task<> ReceiverPairingParts::showPairingDevices()
{
    auto state = _state.lock();
    if (!state)
        co_return;
    const std::weak_ptr<ReceiverViewState> weak = state;
    PairedDevicesHooks hooks{[weak] {
                                 auto s = weak.lock();
                                 return s && s->mounted();
                             },
                             [weak] {
                                 if (auto s = weak.lock())
                                     s->setShowPairingQr(true);
                             }};
    co_await app::showPairingDevices(_screen, state->pairing(), std::move(hooks));
}

QCoro::Task<> ReceiverPairingParts::showUsbSetup()
{
    auto state = _state.lock();
    if (!state)
        co_return;
    const std::weak_ptr<ReceiverViewState> weak = state;
    UsbSetupHooks hooks{[weak] {
                            auto s = weak.lock();
                            return s && s->mounted();
                        },
                        [weak]() -> std::optional<int> {
                            auto s = weak.lock();
                            return s && s->tcpReceiver() ? s->tcpReceiver()->localPort() : std::nullopt;
                        },
                        [weak] {
                            auto s = weak.lock();
                            return s ? usbPairingUri(s->pairing()) : QString();
                        }};
    // The state (kept by `state` here) owns the USB client for as long as the dialog is open.
    co_await app::showUsbSetup(_screen, state->usb(), std::move(hooks));
}

void ReceiverPairingParts::showSnackBar(const QString &text)
{
    if (_screen)
        new SnackBar(text, _screen);
}

} // namespace palimo::app
