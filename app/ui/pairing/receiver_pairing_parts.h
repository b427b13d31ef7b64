#pragma once

#include "app/ui/receiver/receiver_screen_ui.h"

#include "app/main/channels/change_notifier.h"

#include <QPointer>

#include <memory>

class QWidget;

namespace palimo::app {

class MoreMenu;
class PairingCard;
class PlaybackBar;
class ReceiverViewState;
struct PairingCardModel;

/// The pairing card, the playback bar with their more menus, the dialogs and
/// the snack bar of the receiver screen, bound to its state: the widgets are
/// brought up to date after every change of the state, their buttons start
/// the state's actions (not awaited), and the dialogs open over `screen`.
/// Set it as the state's UI. Main thread only; `screen` owns the widgets.
class ReceiverPairingParts : public ReceiverScreenUi {
public:
    ReceiverPairingParts(QWidget *screen, std::shared_ptr<ReceiverViewState> state, bool reduceMotion);
    ~ReceiverPairingParts() override;
    ReceiverPairingParts(const ReceiverPairingParts &) = delete;
    ReceiverPairingParts &operator=(const ReceiverPairingParts &) = delete;

    /// Created without a parent: the screen adopts them where it shows them.
    PairingCard *pairingCard() const { return _card; }
    PlaybackBar *playbackBar() const { return _bar; }
    /// Brings both widgets up to date from the state.
    void refresh();

    void showPairingApproval(std::shared_ptr<PairingApprovalRequest> request) override;
    QCoro::Task<> showPairingDevices() override;
    QCoro::Task<> showUsbSetup() override;
    void showSnackBar(const QString &text) override;

private:
    MoreMenu *_makeMoreMenu();

    QPointer<QWidget> _screen;
    std::weak_ptr<ReceiverViewState> _state;
    QPointer<PairingCard> _card;
    QPointer<PlaybackBar> _bar;
    ChangeNotifier::ListenerId _listener = 0;
};

/// What the pairing card shows for the state of the moment.
PairingCardModel pairingCardModel(const ReceiverViewState &state);

} // namespace palimo::app
