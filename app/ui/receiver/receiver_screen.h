#pragma once

#include "app/ui/receiver/receiver_screen_ui.h"
#include "app/ui/receiver/receiver_view_state.h"
#include "engine/app_entry.h"

#include <QWidget>

class QTimer;

#include <memory>

namespace palimo::app {

class MoreMenu;
class PairingCard;
class PlaybackBar;
class ReceiverView;
class ReceiverViewState;

/// The receiver screen: owns its state for the life of the widget, draws it
/// with `ReceiverView` after every change, and answers what the state asks of
/// the UI with the screen's dialogs. The state starts when the screen is
/// first shown and is torn down with the widget.
class ReceiverScreen : public QWidget, public ReceiverScreenUi {
    Q_OBJECT

public:
    explicit ReceiverScreen(engine::AppContext context, QWidget *parent = nullptr);
    /// With the state's environment given; its `ui` becomes this screen.
    ReceiverScreen(engine::TextureRegistry &textures, ReceiverStateEnvironment environment, QWidget *parent = nullptr);
    ~ReceiverScreen() override;

    ReceiverViewState &state() { return *_state; }
    ReceiverView &view() { return *_view; }
    PairingCard &pairingCard() { return *_card; }
    PlaybackBar &playbackBar() { return *_bar; }

    /// The screen's own dialogs (USB setup, paired devices): one at a time.
    enum class DialogPhase { None, Opening, Open };
    DialogPhase dialogPhase() const { return _dialogPhase; }

    void showPairingApproval(std::shared_ptr<PairingApprovalRequest> request) override;
    QCoro::Task<> showPairingDevices() override;
    QCoro::Task<> showUsbSetup() override;
    void showSnackBar(const QString &text) override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void wirePairingCard();
    void wirePlaybackBar();
    QWidget *makeMoreMenu();
    void setDialogPhase(DialogPhase phase);

    std::shared_ptr<ReceiverViewState> _state;
    ReceiverView *_view;
    PairingCard *_card;
    PlaybackBar *_bar;
    std::uint64_t _listener = 0;
    std::uint64_t _progressListener = 0;
    /// Armed by the first recording progress after a refresh of the pill.
    QTimer *_progressTimer;
    bool _started = false;
    DialogPhase _dialogPhase = DialogPhase::None;
};

} // namespace palimo::app
