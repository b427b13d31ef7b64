#include "receiver_session.h"

#include "app/main/channels/channel_call_error.h"
#include "app/main/channels/media_decoder_controller.h"
#include "app/main/channels/media_recorder_controller.h"
#include "app/main/channels/usb_transport_controller.h"
#include "app/main/debug_log.h"
#include "app/main/detached_task.h"
#include "app/main/preference_store.h"
#include "app/network/discovery_service.h"
#include "app/network/tcp_receiver.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace palimo::app {

namespace {
/// Thrown inside the start-up when the session was torn down meanwhile.
class ReceiverTornDown : public std::exception {
public:
    const char *what() const noexcept override { return "the receiver was torn down"; }
};

/// What the pairing card says when the start-up failed: the reason, which for
/// a refusal of the host (a locked keyring, say) names what the user can mend.
QString startFailureText(const std::exception &error)
{
    const auto *refused = dynamic_cast<const ChannelCallError *>(&error);
    QString reason = QString::fromUtf8(refused ? refused->message().c_str() : error.what()).trimmed();
    QString text = QStringLiteral("The receiver could not start.");
    if (reason.isEmpty())
        return text;
    reason[0] = reason[0].toUpper();
    text += QLatin1Char(' ') + reason;
    if (!reason.endsWith(QLatin1Char('.')) && !reason.endsWith(QLatin1Char('!')) && !reason.endsWith(QLatin1Char('?')))
        text += QLatin1Char('.');
    return text;
}
} // namespace

std::shared_ptr<ReceiverSession> ReceiverSession::create(ReceiverSessionEnvironment environment)
{
    return std::shared_ptr<ReceiverSession>(new ReceiverSession(std::move(environment)));
}

ReceiverSession::ReceiverSession(ReceiverSessionEnvironment environment)
    : _messenger(environment.messenger), _systemChannel(environment.messenger), _environment(environment),
      _preferences(environment.preferences ? environment.preferences : std::make_shared<PreferenceStore>())
{
    _discovery = std::make_unique<DiscoveryService>(_environment.registrar);
    _pairing = std::make_unique<SecurePairingManager>(_messenger, _environment.pairingTiming);
    _decoder = std::make_unique<MediaDecoderController>(_messenger);
    _recorder = std::make_unique<MediaRecorderController>(_messenger);
    _usb = std::make_unique<UsbTransportController>(_messenger);
}

ReceiverSession::~ReceiverSession()
{
    // An owner that never disposed: at least no host call may reach a dead session.
    if (_started && !_disposed)
        _systemChannel.setCallHandler({});
}

void ReceiverSession::start()
{
    if (_started)
        return;
    _started = true;
    _mounted = true;
    std::weak_ptr<ReceiverSession> weak = weak_from_this();

    _systemChannel.setCallHandler([weak](const engine::MethodCall &call, engine::MethodReply reply) {
        auto self = weak.lock();
        if (!self) {
            reply.success();
            return;
        }
        runDetached(self->_answerMacSystemCall(call, std::move(reply)), QStringLiteral("Host call failed"));
    });
    _tcpReceiver = std::make_unique<TcpReceiver>(*_pairing);
    auto onChange = [weak] {
        if (auto self = weak.lock())
            self->_clientsChanged();
    };
    _decoderListener = _decoder->addListener(onChange);
    // The decoder waits for an IDR: the phone sends one at its next picture
    // when asked, instead of seconds later at its own interval.
    _decoder->setKeyframeNeededHandler([weak] {
        auto self = weak.lock();
        if (!self || self->_disposed || !self->_connected || !self->_decoder->playing())
            return;
        runDetached(self->_tcpReceiver->requestIdr(), QStringLiteral("Key-frame request failed"), self);
    });
    _usbListener = _usb->addListener(onChange);
    _recorder->initialize();
    _recorderListener = _recorder->addListener(onChange);
    // Failures of the start-up are caught and logged inside it.
    runDetached(_startReceiving(), QStringLiteral("Unable to start the H.264 receiver"));
}

QCoro::Task<> ReceiverSession::_startReceiving()
{
    auto self = shared_from_this();
    _starting = true;
    // A teardown while a step waits ends the start-up at the next step, so
    // nothing is created, subscribed or started after the teardown.
    auto torn = [this] {
        if (_disposed)
            throw ReceiverTornDown();
    };
    // A retry passes over the steps that must not run twice and did run.
    auto due = [this](StartStage stage) { return _startStage < stage; };
    try {
        if (due(StartStage::Pairing)) {
            co_await _pairing->initialize();
            torn();
            if (_screen)
                _screen->pairingReady(_pairing->hasPairedDevice());
            _startPairingQrTimer();
            _startStage = StartStage::Pairing;
        }
        const PreferenceSnapshot preferences = co_await _preferences->open();
        torn();
        const ReceiverSettings settings = ReceiverSettings::fromPreferences(preferences);
        if (_screen)
            _screen->settingsRead(settings);
        co_await invokeSystem("setAlwaysOnTop", settings.alwaysOnTop);
        torn();
        if (due(StartStage::Decoder)) {
            co_await _decoder->initialize();
            torn();
            _startStage = StartStage::Decoder;
        }
        co_await _decoder->setVolume(preferences.number(QStringLiteral("volume"), 1.0));
        torn();
        co_await _decoder->setMuted(preferences.boolean(QStringLiteral("muted"), false));
        torn();
        co_await invokeSystem("setMenuPlayback", _decoder->playing());
        torn();
        co_await invokeSystem("setMenuMuted", _decoder->muted());
        torn();
        if (due(StartStage::Server)) {
            if (!_packetSubscription)
                _subscribe();
            co_await _tcpReceiver->start();
            torn();
            _startStage = StartStage::Server;
        }
        const int port = _tcpReceiver->localPort().value_or(0);
        if (due(StartStage::Usb)) {
            co_await _usb->initialize();
            torn();
            _startStage = StartStage::Usb;
        }
        co_await _loadLocalIpAddress();
        const auto &identity = _pairing->identity();
        if (!identity)
            throw std::runtime_error("the receiver has no identity");
        co_await _discovery->startAdvertising(port, identity->receiverId());
        _starting = false;
        if (!_mounted)
            co_return;
        _setState([this] { _receiverStarted = true; });
    } catch (const ReceiverTornDown &) {
        _starting = false;
        co_return;
    } catch (const std::exception &error) {
        _starting = false;
        debugLog(QStringLiteral("Unable to start the H.264 receiver: ") + QString::fromUtf8(error.what()));
        const QString reason = startFailureText(error);
        _setState([this, &reason] {
            _receiverStarted = false;
            _startFailure = reason;
        });
    }
}

void ReceiverSession::retryStart()
{
    if (!_mounted || _starting || _receiverStarted)
        return;
    _setState([this] { _startFailure.reset(); });
    runDetached(_startReceiving(), QStringLiteral("Unable to start the H.264 receiver"));
}

void ReceiverSession::_subscribe()
{
    std::weak_ptr<ReceiverSession> weak = weak_from_this();
    _approvalSubscription =
        _pairing->approvalRequests().listen([weak](std::shared_ptr<PairingApprovalRequest> request) {
            if (auto self = weak.lock())
                self->showPairingApproval(std::move(request));
            else
                request->reject();
        });
    _packetSubscription = _tcpReceiver->packetStream().listen([weak](const MediaPacket &packet) {
        auto self = weak.lock();
        if (!self)
            return;
        // What a handler throws is the packet stream's error; it must not
        // unwind into the event loop.
        try {
            self->handlePacket(packet);
        } catch (const std::exception &error) {
            self->_handlePacketStreamError(QString::fromUtf8(error.what()));
        }
    });
    _errorSubscription = _tcpReceiver->errorStream().listen([weak](const QString &message) {
        if (auto self = weak.lock())
            self->_handleError(message);
    });
    _connectionSubscription = _tcpReceiver->connectionStream().listen([weak](const bool &connected) {
        if (auto self = weak.lock())
            self->_handleConnection(connected);
    });
    _transportSubscription = _tcpReceiver->transportStream().listen([weak](const QString &transport) {
        if (auto self = weak.lock())
            self->_handleTransport(transport);
    });
}

QCoro::Task<> ReceiverSession::_loadLocalIpAddress()
{
    std::vector<Ipv4Interface> interfaces =
        _environment.listInterfaces ? _environment.listInterfaces() : listIpv4Interfaces();
    if (auto address = chooseLocalIpAddress(interfaces))
        _localIp = *address;
    co_return;
}

void ReceiverSession::_startPairingQrTimer()
{
    _pairingQrTimer = std::make_unique<QTimer>();
    _pairingQrTimer->setInterval(_environment.qrExpiryCheckInterval);
    QObject::connect(_pairingQrTimer.get(), &QTimer::timeout, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->checkPairingQrExpiry();
    });
    _pairingQrTimer->start();
}

void ReceiverSession::checkPairingQrExpiry()
{
    if (!_mounted || !_screen || !_screen->showPairingQr())
        return;
    const auto &expiresAt = _pairing->expiresAt();
    if (expiresAt && _pairing->now() < *expiresAt)
        return;
    _pairing->rotatePairingQr();
    _setState([] {});
}

void ReceiverSession::dispose()
{
    if (!_started || _disposed)
        return;
    _disposed = true;
    _mounted = false;
    auto self = shared_from_this();

    _cancelSubscriptions();
    if (_pairingQrTimer)
        _pairingQrTimer->stop();
    _endFirstPictureWait();
    _decoder->removeListener(_decoderListener);
    _usb->removeListener(_usbListener);
    _systemChannel.setCallHandler({});
    _recorder->removeListener(_recorderListener);
    _recorder->dispose();
    _decoder->dispose();
    runDetached(_usb->stop(), QStringLiteral("USB stop failed"), self);
    _usb->dispose();
    runDetached(_discovery->stopAdvertising(), QStringLiteral("Error stopping mDNS advertising"), self);
    // The receiver's stop tells the phone first that playback is inactive; a
    // word of its own here would reach the phone twice.
    runDetached(_tcpReceiver->stop(), QStringLiteral("Receiver stop failed"), self);
    _screen = nullptr;
    disposeNotifier();
}

void ReceiverSession::_cancelSubscriptions()
{
    for (auto *subscription : {&_packetSubscription, &_connectionSubscription, &_errorSubscription}) {
        if (*subscription)
            (*subscription)->cancel();
    }
    if (_approvalSubscription)
        _approvalSubscription->cancel();
    if (_transportSubscription)
        _transportSubscription->cancel();
}

QCoro::Task<engine::Value> ReceiverSession::invokeSystem(std::string method, engine::Value arguments)
{
    auto self = shared_from_this();
    co_return co_await _systemChannel.invoke(std::move(method), std::move(arguments));
}

QCoro::Task<> ReceiverSession::play()
{
    if (!_connected || _decoder->playing())
        co_return;
    auto self = shared_from_this();
    _playbackGate.play();
    co_await _decoder->play();
    co_await invokeSystem("setMenuPlayback", true);
    co_await _tcpReceiver->sendPlaybackActive(true);
    if (_screen)
        _screen->playbackSwitched(true);
}

QCoro::Task<> ReceiverSession::stop()
{
    if (!_connected || !_decoder->playing())
        co_return;
    auto self = shared_from_this();
    _playbackGate.stop();
    co_await _decoder->stop();
    co_await invokeSystem("setMenuPlayback", false);
    co_await _tcpReceiver->sendPlaybackActive(false);
    if (_screen)
        _screen->playbackSwitched(false);
}

QCoro::Task<> ReceiverSession::setMuted(bool muted)
{
    auto self = shared_from_this();
    co_await _decoder->setMuted(muted);
    co_await invokeSystem("setMenuMuted", muted);
    co_await _preferences->setBool(QStringLiteral("muted"), muted);
}

QCoro::Task<> ReceiverSession::setVolume(double volume)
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

QCoro::Task<> ReceiverSession::_handleMacSystemCall(engine::MethodCall call)
{
    if (call.method != "menuAction")
        co_return;
    auto self = shared_from_this();
    if (_screen)
        _screen->menuActionReceived();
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

QCoro::Task<> ReceiverSession::_answerMacSystemCall(engine::MethodCall call, engine::MethodReply reply)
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

} // namespace palimo::app
