#pragma once

#include "app/main/channels/change_notifier.h"
#include "app/main/session/receiver_session.h"
#include "app/main/session/receiver_settings.h"
#include "app/ui/receiver/controls_auto_hide.h"

#include <QCoro/QCoroTask>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace palimo::app {

class ReceiverScreenUi;

/// What the receiver screen's state is built from: its session's parts, the
/// UI and the controls' delay. The product passes the messenger and the UI;
/// everything else has its product default and is replaced only by tests.
struct ReceiverStateEnvironment : ReceiverSessionEnvironment {
    /// The dialogs and the snack bar; may be set later with `setUi`.
    ReceiverScreenUi *ui = nullptr;
    std::chrono::milliseconds controlsHideDelay{2500};
};

/// The state of the receiver's one screen: creates and owns the receiver's
/// session (`ReceiverSession`, everything below the screen: the receiver's
/// objects, start-up and teardown, packet dispatch, the stream reactions and
/// playback), and keeps what only the screen has: the settings the more menu
/// changes (`ReceiverSettings`), whether the QR code is shown, the controls'
/// visibility and auto-hide (`ControlsAutoHide`) and the window's fit to the
/// video.
///
/// No painting: widgets read the accessors (the receiver's own state through
/// `session()`) and rebuild from them after every notification
/// (`addListener`), which comes when the session says the screen should show
/// a change. A state change is made only while the screen is attached (from
/// `start` until `dispose`); later events change nothing.
///
/// Main thread only. Created by `create` and held by shared pointer: running
/// actions keep the state alive until they end, also after `dispose`.
/// Actions returning a task may be awaited or started with `runDetached`; a
/// failing step ends the action there and what was done before it stays.
class ReceiverViewState : public ChangeNotifier,
                          public std::enable_shared_from_this<ReceiverViewState>,
                          private ReceiverSessionScreen {
public:
    /// Construction: the fields get their initial values and the session is
    /// created with its objects.
    static std::shared_ptr<ReceiverViewState> create(ReceiverStateEnvironment environment);
    ~ReceiverViewState() override;
    ReceiverViewState(const ReceiverViewState &) = delete;
    ReceiverViewState &operator=(const ReceiverViewState &) = delete;

    void setUi(ReceiverScreenUi *ui) { _ui = ui; }
    ReceiverScreenUi *ui() const { return _ui; }

    /// Screen start: starts the session.
    void start();
    /// Screen teardown: ends the controls' auto-hide and tears the session
    /// down. Final.
    void dispose();
    /// Between `start` and `dispose`.
    bool mounted() const { return _session->mounted(); }

    /// Everything below the screen.
    ReceiverSession &session() { return *_session; }
    const ReceiverSession &session() const { return *_session; }

    // --- Visible state of the screen's own.
    const QString &qualityPreset() const override { return _settings.qualityPreset; }
    bool showStats() const { return _settings.showStats; }
    bool alwaysOnTop() const { return _settings.alwaysOnTop; }
    bool showPairingQr() const override { return _showPairingQr; }
    const QString &displayMode() const { return _settings.displayMode; }
    bool autoRotate() const { return _settings.autoRotate; }
    bool controlsVisible() const { return _controlsVisible; }
    bool pointerOverControls() const { return _controlsAutoHide.pointerOverControls(); }
    bool focusInControls() const { return _controlsAutoHide.focusInControls(); }
    bool menuOpen() const { return _controlsAutoHide.menuOpen(); }
    /// The last video size the window was fitted to.
    const std::optional<QSizeF> &lastVideoSize() const { return _lastVideoSize; }
    /// A hide timer is armed and has not fired.
    bool controlsHidePending() const { return _controlsAutoHide.pending(); }

    // --- State changes for the pairing card, the more menu and the dialogs.
    // Each sets its field and rebuilds (only while attached); none stores a
    // preference or calls the host: the callers do that.
    void setShowPairingQr(bool show);
    void setQualityPreset(const QString &preset);
    void setDisplayMode(const QString &mode);
    void setShowStats(bool show);
    void setAlwaysOnTop(bool onTop);
    void setAutoRotate(bool autoRotate);
    /// No rebuild. Entering cancels a pending hide; leaving schedules one.
    void setPointerOverControls(bool over) { _controlsAutoHide.setPointerOverControls(over); }
    /// No rebuild. The keyboard focus entering the controls cancels a pending hide; leaving schedules one.
    void setFocusInControls(bool inside) { _controlsAutoHide.setFocusInControls(inside); }
    /// No rebuild; the caller then shows the controls or schedules the hide.
    void setMenuOpen(bool open) { _controlsAutoHide.setMenuOpen(open); }
    /// A state change with no field set: the widgets rebuild.
    void notifyChanged();

    // --- The controls' visibility.
    void showControls(bool scheduleHide = true);
    void scheduleControlsHide() { _controlsAutoHide.schedule(); }

private:
    explicit ReceiverViewState(ReceiverStateEnvironment environment);

    // --- What the session tells the screen.
    void pairingReady(bool hasPairedDevice) override;
    void settingsRead(const ReceiverSettings &settings) override;
    void connectionChanged(bool connected) override;
    void clientsChanged() override;
    void pairingApprovalRequested(std::shared_ptr<PairingApprovalRequest> request) override;
    void playbackSwitched(bool playing) override;
    void menuActionReceived() override;

    // --- The window's fit to the video.
    void _checkRotation();
    QCoro::Task<> _resizeWindowToAspectRatio(QSizeF size);

    /// Sets fields and rebuilds, only while attached.
    void _setState(const std::function<void()> &change);

    ReceiverScreenUi *_ui;
    std::shared_ptr<ReceiverSession> _session;
    ChangeNotifier::ListenerId _sessionListener = 0;

    bool _showPairingQr = false;
    ReceiverSettings _settings;
    bool _controlsVisible = true;
    ControlsAutoHide _controlsAutoHide;
    std::optional<QSizeF> _lastVideoSize;
};

} // namespace palimo::app
