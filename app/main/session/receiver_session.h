#pragma once

#include "app/main/broadcast_stream.h"
#include "app/main/channels/change_notifier.h"
#include "app/main/channels/system_channel_calls.h"
#include "app/main/desktop/local_ip_address.h"
#include "app/main/session/receiver_settings.h"
#include "app/network/dns_sd_registrar.h"
#include "app/network/live_playback_gate.h"
#include "app/network/media_packet.h"
#include "app/security/pairing_approval_request.h"
#include "app/security/secure_pairing_manager.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "engine/value.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace palimo::app {

class DiscoveryService;
class MediaDecoderController;
class MediaRecorderController;
class PreferenceStore;
class TcpReceiver;
class UsbTransportController;

/// What the receiver's session is built from. The product passes the
/// messenger; everything else has its product default and is replaced only
/// by tests.
struct ReceiverSessionEnvironment {
    /// App's end of the messenger; must outlive the session.
    engine::BinaryMessenger &messenger;
    /// DNS-SD registrar; empty means the Avahi client.
    std::shared_ptr<DnsSdRegistrar> registrar;
    /// Clock and time-outs of pairing (the QR-expiry check uses the same clock).
    PairingTiming pairingTiming;
    /// Preference store; empty means the user's QSettings store.
    std::shared_ptr<PreferenceStore> preferences;
    /// Lists the IPv4 interfaces; empty means QNetworkInterface.
    std::function<std::vector<Ipv4Interface>()> listInterfaces;
    std::chrono::milliseconds qrExpiryCheckInterval{30000};
    /// How long the change for an accepted phone waits for the phone's first
    /// picture unit.
    std::chrono::milliseconds firstPictureWait{100};
    /// How long it then waits for that picture's decoding: half the playback
    /// clock's buffer, so the rebuild and first paint come after the decoding
    /// of most first pictures and well before the picture is due.
    std::chrono::milliseconds firstPictureDecodeWait{50};
};

/// What the session tells the screen above it and asks of it. The screen's
/// fields are set by these calls as the session's own change is made; the
/// screen shows them when the session notifies its listeners. Called only
/// while the session is attached. Main thread only.
class ReceiverSessionScreen {
public:
    virtual ~ReceiverSessionScreen() = default;

    /// Start-up: pairing is ready, with or without a paired phone.
    virtual void pairingReady(bool hasPairedDevice) = 0;
    /// Start-up: the stored settings have been read.
    virtual void settingsRead(const ReceiverSettings &settings) = 0;
    /// The QR code is shown now: only a shown one is renewed when it expires.
    virtual bool showPairingQr() const = 0;
    /// The preset an accepted phone is told to stream with.
    virtual const QString &qualityPreset() const = 0;
    /// A phone was accepted (true) or the last connection ended (false).
    virtual void connectionChanged(bool connected) = 0;
    /// The decoder, the recorder or the USB client changed.
    virtual void clientsChanged() = 0;
    /// A phone asks to be paired; the screen's dialog answers the request.
    virtual void pairingApprovalRequested(std::shared_ptr<PairingApprovalRequest> request) = 0;
    /// `play` or `stop` has switched playback and told the phone.
    virtual void playbackSwitched(bool playing) = 0;
    /// The host's status menu chose an action, before it is carried out.
    virtual void menuActionReceived() = 0;
};

/// The receiver below its screen: owns every object of the receiver
/// (discovery, pairing, the TLS receiver, the three native-channel clients and
/// the live gate), runs start-up and teardown in their order, subscribes to
/// the receiver's streams, dispatches the phone's packets to the recorder,
/// the gate and the decoder, reacts to connections and transport changes,
/// and carries out the playback actions and the host's menu actions. It
/// holds what the receiver knows (started, connected, the phone's notices,
/// statistics and errors); the screen keeps what it shows of its own.
/// Its files by job: start-up, teardown and playback (receiver_session.cpp);
/// packet dispatch, the stream reactions and the first-picture wait
/// (receiver_session_dispatch.cpp).
///
/// The listeners (`addListener`) hear of every change the screen must show,
/// at the moment it should show it: a phone's acceptance only once its first
/// picture is on its way to the decoder. A change is made only while attached
/// (from `start` until `dispose`); later events change nothing.
///
/// Main thread only. Created by `create` and held by shared pointer: running
/// actions keep the session alive until they end, also after `dispose`.
/// Actions returning a task may be awaited or started with `runDetached`; a
/// failing step ends the action there and what was done before it stays.
class ReceiverSession : public ChangeNotifier, public std::enable_shared_from_this<ReceiverSession> {
public:
    /// Construction: discovery, pairing, decoder, recorder, gate and USB
    /// client are created in this order.
    static std::shared_ptr<ReceiverSession> create(ReceiverSessionEnvironment environment);
    ~ReceiverSession() override;
    ReceiverSession(const ReceiverSession &) = delete;
    ReceiverSession &operator=(const ReceiverSession &) = delete;

    /// The screen it tells; none (the default) or removed leaves it alone.
    void setScreen(ReceiverSessionScreen *screen) { _screen = screen; }

    /// Start: installs the host-call handler, creates the receiver, listens
    /// to the three clients and starts the start-up unawaited.
    void start();
    /// Teardown, none of it awaited: cancels the subscriptions and timers,
    /// lets go of the host clients (recorder, decoder, USB), stops
    /// advertising and stops the receiver, which tells the phone once that
    /// playback is inactive. Final.
    void dispose();
    /// Between `start` and `dispose`.
    bool mounted() const { return _mounted; }

    // --- Owned objects. `tcpReceiver` is null before `start`.
    DiscoveryService &discovery() { return *_discovery; }
    const DiscoveryService &discovery() const { return *_discovery; }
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

    // --- What the receiver knows.
    bool receiverStarted() const { return _receiverStarted; }
    /// Why the last start-up failed, in words for the window; none while it
    /// runs or once it has succeeded.
    const std::optional<QString> &startFailure() const { return _startFailure; }
    bool connected() const { return _connected; }
    bool reconnecting() const { return _reconnecting; }
    /// How the phone is connected: "usb" or "wifi".
    const QString &transport() const { return _transport; }
    const QString &localIp() const { return _localIp; }
    const std::optional<QString> &androidAudioStatus() const { return _androidAudioStatus; }
    const std::optional<Json> &streamStats() const { return _streamStats; }
    const std::optional<QString> &errorMessage() const { return _errorMessage; }

    /// After a failed start-up, runs it again from the step that failed (what
    /// was done before stays done). Does nothing while the start-up runs,
    /// once it succeeded, or after teardown.
    void retryStart();
    /// A change of the screen's own: the listeners hear of it now, and with it
    /// of a change that waits for the first picture.
    void showChange();

    /// Calls `method` on palimo_desk/mac_system and waits for the reply.
    /// Throws ChannelCallError for an error or a not-implemented reply.
    QCoro::Task<engine::Value> invokeSystem(std::string method, engine::Value arguments = {});

    // --- Handlers of the receiver's streams and the QR-expiry check.
    void checkPairingQrExpiry();
    /// The approval subscription's handler: rejects at once once torn down,
    /// else hands the request to the screen.
    void showPairingApproval(std::shared_ptr<PairingApprovalRequest> request);
    /// Packet dispatch: what each packet of the phone's stream is sent on to.
    void handlePacket(const MediaPacket &packet);

    // --- Playback actions. `stop` stops the playback; the session's end is `dispose`.
    QCoro::Task<> play();
    QCoro::Task<> stop();
    QCoro::Task<> setMuted(bool muted);
    QCoro::Task<> setVolume(double volume);

private:
    explicit ReceiverSession(ReceiverSessionEnvironment environment);

    // --- Start-up (pairing, preferences, decoder, subscriptions, TLS server, USB,
    // address, advertising) and the local address.
    QCoro::Task<> _startReceiving();
    QCoro::Task<> _loadLocalIpAddress();
    void _startPairingQrTimer();
    void _subscribe();
    void _cancelSubscriptions();

    // --- The stream reactions.
    void _handleConnection(bool connected);
    void _handleTransport(const QString &transport);
    void _handleError(const QString &message);
    void _handlePacketStreamError(const QString &message);
    void _setAndroidAudioStatus(const MediaPacket &packet, const QString &defaultNotice);
    void _clientsChanged();

    /// A host call on palimo_desk/mac_system; the reply is null when done.
    QCoro::Task<> _handleMacSystemCall(engine::MethodCall call);
    /// Runs `_handleMacSystemCall` and then answers null.
    QCoro::Task<> _answerMacSystemCall(engine::MethodCall call, engine::MethodReply reply);

    /// Sets fields and notifies, only while attached.
    void _setState(const std::function<void()> &change);
    /// Applies `change` now and notifies once the work already posted (the
    /// hand-over of packets that came with a connection) is done.
    void _setStateAfterPendingWork(const std::function<void()> &change);
    /// Applies `change` now and notifies `firstPictureDecodeWait` after the
    /// phone's first picture unit has been handed over, or once
    /// `firstPictureWait` has passed without one: the rebuild and the first
    /// paint of the playing screen take the main thread for several
    /// milliseconds, and a phone starts streaming as soon as it is accepted.
    /// Run at the hand-over itself, the rebuild would go before the unit's own
    /// way on to the decoder's thread and then beside its decoding, and the
    /// playback clock keeps that first picture's time in every frame's due
    /// time.
    void _setStateAfterFirstPicture(const std::function<void()> &change);
    /// The first picture unit of the stream has gone to the decoder.
    void _firstPictureHandedOver();
    enum class ChangeRelease { Now, AfterPendingWork };
    void _releaseHeldChange(ChangeRelease when = ChangeRelease::AfterPendingWork);
    /// Ends the wait for the first picture; whether there was one.
    bool _endFirstPictureWait();

    engine::BinaryMessenger &_messenger;
    SystemChannelCalls _systemChannel;
    ReceiverSessionScreen *_screen = nullptr;
    ReceiverSessionEnvironment _environment;
    std::shared_ptr<PreferenceStore> _preferences;

    // The receiver's objects, in this order.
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
    QString _transport = QStringLiteral("wifi");
    QString _localIp = QStringLiteral("Fetching IP...");
    std::optional<QString> _androidAudioStatus;
    std::optional<Json> _streamStats;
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
