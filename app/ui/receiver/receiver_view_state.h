#pragma once

#include "app/main/broadcast_stream.h"
#include "app/main/channels/change_notifier.h"
#include "app/main/desktop/local_ip_address.h"
#include "app/network/dns_sd_registrar.h"
#include "app/network/live_playback_gate.h"
#include "app/network/media_packet.h"
#include "app/security/pairing_approval_request.h"
#include "app/security/secure_pairing_manager.h"
#include "app/ui/receiver/controls_auto_hide.h"
#include "app/ui/receiver/receiver_settings.h"
#include "app/ui/receiver/system_channel_calls.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "engine/value.h"

#include <QCoro/QCoroTask>
#include <QSizeF>
#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace palimo::app {

class DiscoveryService;
class MediaDecoderController;
class MediaRecorderController;
class PreferenceStore;
class ReceiverScreenUi;
class TcpReceiver;
class UsbTransportController;

/// What the receiver screen's state is built from. The product passes the
/// messenger and the UI; everything else has its product default and is
/// replaced only by tests.
struct ReceiverStateEnvironment {
    /// App's end of the messenger; must outlive the state.
    engine::BinaryMessenger &messenger;
    /// The dialogs and the snack bar; may be set later with `setUi`.
    ReceiverScreenUi *ui = nullptr;
    /// DNS-SD registrar; empty means the Avahi client.
    std::shared_ptr<DnsSdRegistrar> registrar;
    /// Clock and time-outs of pairing (the QR-expiry check uses the same clock).
    PairingTiming pairingTiming;
    /// Preference store; empty means the user's QSettings store.
    std::shared_ptr<PreferenceStore> preferences;
    /// Lists the IPv4 interfaces; empty means QNetworkInterface.
    std::function<std::vector<Ipv4Interface>()> listInterfaces;
    std::chrono::milliseconds qrExpiryCheckInterval{30000};
    std::chrono::milliseconds controlsHideDelay{2500};
    /// How long the screen's change for an accepted phone waits for the
    /// phone's first picture unit.
    std::chrono::milliseconds firstPictureWait{100};
    /// How long it then waits for that picture's decoding: half the playback
    /// clock's buffer, so the rebuild and first paint come after the decoding
    /// of most first pictures and well before the picture is due.
    std::chrono::milliseconds firstPictureDecodeWait{50};
};

/// The state of the receiver's one screen: owns every object of the receiver
/// (discovery, pairing, the TLS receiver, the three native-channel clients and
/// the live gate) for the life of the screen, holds the settings and the
/// visible state the widgets draw from, runs start-up and teardown, dispatches
/// the phone's packets and carries out the playback actions. Its parts of
/// their own: the stored settings (`ReceiverSettings`), the controls' auto-hide
/// (`ControlsAutoHide`) and the host's system channel (`SystemChannelCalls`).
/// Its files by job: start-up and teardown (receiver_view_state.cpp), stream
/// handlers, packet dispatch, playback, and the setters (receiver_state_changes.cpp).
///
/// No painting: widgets read the accessors and rebuild from them after every
/// notification (`addListener`). A state change is made only while the screen
/// is attached (from `start` until `dispose`); later events change nothing.
///
/// Main thread only. Created by `create` and held by shared pointer: running
/// actions keep the state alive until they end, also after `dispose`.
/// Actions returning a task may be awaited or started with `runDetached`; a
/// failing step ends the action there and what was done before it stays.
class ReceiverViewState : public ChangeNotifier, public std::enable_shared_from_this<ReceiverViewState> {
public:
    /// Construction: the fields get their initial values; discovery, pairing,
    /// decoder, recorder, gate and USB client are created in this order.
    static std::shared_ptr<ReceiverViewState> create(ReceiverStateEnvironment environment);
    ~ReceiverViewState() override;
    ReceiverViewState(const ReceiverViewState &) = delete;
    ReceiverViewState &operator=(const ReceiverViewState &) = delete;

    void setUi(ReceiverScreenUi *ui) { _ui = ui; }
    ReceiverScreenUi *ui() const { return _ui; }

    /// Screen start: installs the host-call handler, creates the receiver,
    /// listens to the three clients and starts `_startReceiving` unawaited.
    void start();
    /// Screen teardown, none of it awaited: cancels the subscriptions and
    /// timers, lets go of the host clients (recorder, decoder, USB), stops
    /// advertising and stops the receiver, which tells the phone once that
    /// playback is inactive. Final.
    void dispose();
    /// Between `start` and `dispose`.
    bool mounted() const { return _mounted; }

    // --- Owned objects. `tcpReceiver` is null before `start`.
    DiscoveryService &discovery() { return *_discovery; }
    SecurePairingManager &pairing() { return *_pairing; }
    const SecurePairingManager &pairing() const { return *_pairing; }
    TcpReceiver *tcpReceiver() const { return _tcpReceiver.get(); }
    MediaDecoderController &decoder() { return *_decoder; }
    const MediaDecoderController &decoder() const { return *_decoder; }
    MediaRecorderController &recorder() { return *_recorder; }
    const MediaRecorderController &recorder() const { return *_recorder; }
    const LivePlaybackGate &playbackGate() const { return _playbackGate; }
    UsbTransportController &usb() { return *_usb; }
    const UsbTransportController &usb() const { return *_usb; }
    PreferenceStore &preferences() { return *_preferences; }

    // --- Visible state.
    bool receiverStarted() const { return _receiverStarted; }
    /// Why the last start-up failed, in words for the window; none while it
    /// runs or once it has succeeded.
    const std::optional<QString> &startFailure() const { return _startFailure; }
    bool connected() const { return _connected; }
    bool reconnecting() const { return _reconnecting; }
    const QString &localIp() const { return _localIp; }
    const std::optional<QString> &androidAudioStatus() const { return _androidAudioStatus; }
    const QString &qualityPreset() const { return _settings.qualityPreset; }
    const std::optional<Json> &streamStats() const { return _streamStats; }
    bool showStats() const { return _settings.showStats; }
    bool alwaysOnTop() const { return _settings.alwaysOnTop; }
    bool showPairingQr() const { return _showPairingQr; }
    const QString &displayMode() const { return _settings.displayMode; }
    const QString &transport() const { return _transport; }
    bool autoRotate() const { return _settings.autoRotate; }
    bool controlsVisible() const { return _controlsVisible; }
    bool pointerOverControls() const { return _controlsAutoHide.pointerOverControls(); }
    bool focusInControls() const { return _controlsAutoHide.focusInControls(); }
    bool menuOpen() const { return _controlsAutoHide.menuOpen(); }
    const std::optional<QSizeF> &lastVideoSize() const { return _lastVideoSize; }
    const std::optional<QString> &errorMessage() const { return _errorMessage; }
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
    /// After a failed start-up, runs it again from the step that failed (what
    /// was done before stays done). Does nothing while the start-up runs,
    /// once it succeeded, or after teardown.
    void retryStart();

    /// Calls `method` on palimo_desk/mac_system and waits for the reply.
    /// Throws ChannelCallError for an error or a not-implemented reply.
    QCoro::Task<engine::Value> invokeSystem(std::string method, engine::Value arguments = {});

    // --- Handlers of the receiver's streams and the QR-expiry check.
    void checkPairingQrExpiry();
    /// The approval subscription's handler: rejects at once once torn down,
    /// else hands the request to the UI's dialog.
    void showPairingApproval(std::shared_ptr<PairingApprovalRequest> request);
    /// Packet dispatch: what each packet of the phone's stream is sent on to.
    void handlePacket(const MediaPacket &packet);

    // --- Playback actions. `stop` stops the playback; the screen's end is `dispose`.
    QCoro::Task<> play();
    QCoro::Task<> stop();
    QCoro::Task<> setMuted(bool muted);
    QCoro::Task<> setVolume(double volume);

    // --- The controls' visibility.
    void showControls(bool scheduleHide = true);
    void scheduleControlsHide() { _controlsAutoHide.schedule(); }

private:
    explicit ReceiverViewState(ReceiverStateEnvironment environment);

    // --- Start-up (pairing, preferences, decoder, subscriptions, TLS server, USB,
    // address, advertising) and the local address.
    QCoro::Task<> _startReceiving();
    QCoro::Task<> _loadLocalIpAddress();
    void _handleConnection(bool connected);
    void _handleTransport(const QString &transport);
    void _handleError(const QString &message);
    void _handlePacketStreamError(const QString &message);
    void _setAndroidAudioStatus(const MediaPacket &packet, const QString &defaultNotice);
    /// A host call on palimo_desk/mac_system; the reply is null when done.
    QCoro::Task<> _handleMacSystemCall(engine::MethodCall call);
    // --- Client changes and the window's fit to the video.
    void _decoderChanged();
    void _checkRotation();
    QCoro::Task<> _resizeWindowToAspectRatio(QSizeF size);

    /// Sets fields and rebuilds, only while attached.
    void _setState(const std::function<void()> &change);
    /// Applies `change` now and tells the listeners once the work already
    /// posted (the hand-over of packets that came with a connection) is done.
    void _setStateAfterPendingWork(const std::function<void()> &change);
    /// Applies `change` now and tells the listeners `firstPictureDecodeWait`
    /// after the phone's first picture unit has been handed over, or once
    /// `firstPictureWait` has passed without one: the rebuild and the first
    /// paint of the playing screen take the main thread for several
    /// milliseconds, and a phone starts streaming as soon as it is accepted.
    /// Run at the hand-over itself, the rebuild went before the unit's own
    /// way on to the decoder's thread and then beside its decoding (a noisy
    /// 1080p IDR came out 11 to 13 ms after the session was ready instead of
    /// 9), and the playback clock keeps that first picture's time in every
    /// frame's due time.
    void _setStateAfterFirstPicture(const std::function<void()> &change);
    /// The first picture unit of the stream has gone to the decoder.
    void _firstPictureHandedOver();
    enum class ScreenChangeRelease { Now, AfterPendingWork };
    void _releaseScreenChange(ScreenChangeRelease when = ScreenChangeRelease::AfterPendingWork);
    /// Ends the wait for the first picture; whether there was one.
    bool _endFirstPictureWait();
    void _startPairingQrTimer();
    void _subscribe();
    void _cancelSubscriptions();
    /// Runs `_handleMacSystemCall` and then answers null.
    QCoro::Task<> _answerMacSystemCall(engine::MethodCall call, engine::MethodReply reply);

    engine::BinaryMessenger &_messenger;
    SystemChannelCalls _systemChannel;
    ReceiverScreenUi *_ui;
    ReceiverStateEnvironment _environment;
    std::shared_ptr<PreferenceStore> _preferences;

    // The fields of the screen, in this order.
    std::unique_ptr<DiscoveryService> _discovery;
    std::unique_ptr<SecurePairingManager> _pairing;
    std::unique_ptr<TcpReceiver> _tcpReceiver;
    std::unique_ptr<MediaDecoderController> _decoder;
    std::unique_ptr<MediaRecorderController> _recorder;
    LivePlaybackGate _playbackGate;
    std::unique_ptr<UsbTransportController> _usb;
    std::optional<StreamSubscription> _packetSubscription;
    std::optional<StreamSubscription> _connectionSubscription;
    std::optional<StreamSubscription> _errorSubscription;
    std::optional<StreamSubscription> _approvalSubscription;
    std::optional<StreamSubscription> _transportSubscription;
    std::unique_ptr<QTimer> _pairingQrTimer;
    bool _receiverStarted = false;
    std::optional<QString> _startFailure;
    /// The start-up sequence is running.
    bool _starting = false;
    /// The steps of the start-up that must run once, and how far a failed
    /// start-up got through them.
    enum class StartStage { None, Pairing, Decoder, Server, Usb };
    StartStage _startStage = StartStage::None;
    bool _connected = false;
    bool _reconnecting = false;
    QString _localIp = QStringLiteral("Fetching IP...");
    std::optional<QString> _androidAudioStatus;
    std::optional<Json> _streamStats;
    bool _showPairingQr = false;
    QString _transport = QStringLiteral("wifi");
    ReceiverSettings _settings;
    bool _controlsVisible = true;
    ControlsAutoHide _controlsAutoHide;
    std::optional<QSizeF> _lastVideoSize;
    std::optional<QString> _errorMessage;

    bool _mounted = false;
    bool _started = false;
    bool _disposed = false;
    bool _lateNotifyPending = false;
    std::unique_ptr<QTimer> _firstPictureTimer;
    bool _awaitingFirstPicture = false;
    bool _firstPictureDecoding = false; // the wait is for its decoding now
    ChangeNotifier::ListenerId _decoderListener = 0;
    ChangeNotifier::ListenerId _usbListener = 0;
    ChangeNotifier::ListenerId _recorderListener = 0;
};

} // namespace palimo::app
