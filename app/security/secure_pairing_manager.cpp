#include "secure_pairing_manager.h"

#include "app/main/channels/secret_client.h"
#include "app/main/queue_result.h"
#include "app/main/resume_on_main.h"
#include "certificate_factory.h"
#include "constant_time.h"
#include "safety_words.h"
#include "secure_random.h"

#include "engine/dispatch_queue.h"
#include "engine/main_queue.h"

#include <QTimer>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace palimo::app {

namespace {

const QString kReceiverIdKey = QStringLiteral("receiver_id");
const QString kCertificateKey = QStringLiteral("tls_certificate");
const QString kPrivateKeyKey = QStringLiteral("tls_private_key");
const QString kPairedDevicesKey = QStringLiteral("paired_devices");

/// Resumes on a later turn of the main loop once the request is answered, so
/// the answer's caller (a dialog button) returns first.
ResumeOnMain answerOf(std::shared_ptr<PairingApprovalRequest> request)
{
    return ResumeOnMain([request = std::move(request)](ResumeOnMain::Resume resume) {
        request->onAnswer([resume = std::move(resume)](bool) { resume(); });
    });
}

// GCC 12 destroys some temporaries of a co_await expression twice and mishandles
// lambdas made inside coroutine bodies: the coroutines here await named locals
// and get their lambdas from plain functions like this one.
QueueResult<IdentityPem> generateOffTheUiThread(engine::DispatchQueue &queue, const QString &receiverId)
{
    // A queue that is being stopped (the process ends) cuts the key search
    // short, so that no thread is left inside OpenSSL at exit.
    return QueueResult<IdentityPem>(queue, [receiverId] {
        return generateIdentityPem(receiverId, [] { return engine::DispatchQueue::currentIsStopping(); });
    });
}

// Rejecting on time-out makes a late approval change nothing.
void armApprovalTimeout(QTimer &timer, const std::shared_ptr<PairingApprovalRequest> &request,
                        std::chrono::milliseconds timeout)
{
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [request] { request->timeOut(); });
    timer.start(timeout);
}

std::string queryComponent(const QString &text)
{
    // Unreserved characters stay; everything else is percent-encoded UTF-8,
    // except the space, which becomes "+".
    QByteArray encoded = QUrl::toPercentEncoding(text);
    encoded.replace("%20", "+");
    return encoded.toStdString();
}

} // namespace

SecurePairingManager::SecurePairingManager(engine::BinaryMessenger &messenger, PairingTiming timing)
    : _secrets(messenger, "The pairing manager was disposed"), _timing(std::move(timing)),
      _identityQueue(engine::DispatchQueue::create("palimo.identity"))
{}

SecurePairingManager::~SecurePairingManager() = default;

QCoro::Task<> SecurePairingManager::initialize()
{
    const LifetimeToken::Watch alive = _lifetime.watch();

    std::optional<QString> storedId = co_await _secrets.getSecret(kReceiverIdKey);
    const QString receiverId = storedId ? *storedId : secureRandomReceiverId();
    co_await _secrets.setSecret(kReceiverIdKey, receiverId);

    std::optional<QString> certificatePem = co_await _secrets.getSecret(kCertificateKey);
    std::optional<QString> privateKeyPem = co_await _secrets.getSecret(kPrivateKeyKey);
    if (!certificatePem || !privateKeyPem) {
        auto queue = _identityQueue;
        auto generation = generateOffTheUiThread(*queue, receiverId);
        IdentityPem made = co_await generation;
        alive.throwIfGone();
        co_await _secrets.setSecret(kCertificateKey, made.certificate);
        co_await _secrets.setSecret(kPrivateKeyKey, made.privateKey);
        certificatePem = std::move(made.certificate);
        privateKeyPem = std::move(made.privateKey);
    }

    if (std::optional<QString> storedPeers = co_await _secrets.getSecret(kPairedDevicesKey))
        _peers = PairedDeviceMap::fromStoredJson(*storedPeers);

    _identity = TlsIdentity::fromPem(receiverId, *certificatePem, *privateKeyPem);
    rotatePairingQr();
}

SecurePairingManager::Clock::time_point SecurePairingManager::now() const
{
    return _timing.now ? _timing.now() : Clock::now();
}

void SecurePairingManager::rotatePairingQr()
{
    _pairingToken = secureRandomToken();
    _expiresAt = now() + _timing.tokenLifetime;
}

bool SecurePairingManager::validatePairingToken(const QString &token) const
{
    if (!_pairingToken || !_expiresAt)
        return false;
    if (now() > *_expiresAt)
        return false;
    return constantTimeEquals(token, *_pairingToken);
}

QString SecurePairingManager::qrPayload(const QString &host, int port) const
{
    if (!_identity || !_pairingToken)
        throw std::logic_error("The pairing manager is not initialized");
    std::string uri = "plm://pair?v=3";
    uri += "&id=" + queryComponent(_identity->receiverId());
    uri += "&host=" + queryComponent(host);
    uri += "&port=" + std::to_string(port);
    uri += "&fp=" + queryComponent(_identity->fingerprint());
    uri += "&token=" + queryComponent(*_pairingToken);
    return QString::fromStdString(uri);
}

QCoro::Task<bool> SecurePairingManager::requestApproval(QString deviceName, ApprovalAsked asked)
{
    if (!_identity)
        throw std::logic_error("The pairing manager is not initialized");
    auto request =
        std::make_shared<PairingApprovalRequest>(std::move(deviceName), safetyWords(_identity->fingerprint()));
    if (asked)
        asked(request);
    _approvalController.add(request);

    QTimer timeout;
    armApprovalTimeout(timeout, request, _timing.approvalTimeout);
    if (!request->isAnswered()) {
        ResumeOnMain answered = answerOf(request);
        co_await answered;
    }
    co_return request->answer().value_or(false);
}

QCoro::Task<QString> SecurePairingManager::pair(QString deviceId)
{
    const QString credential = secureRandomToken();
    const std::optional<QString> previous = _peers.credentialFor(deviceId);
    _peers.insertOrAssign(deviceId, credential);
    std::optional<SecretStoreError> notStored;
    try {
        co_await _persistPeers();
    } catch (const SecretStoreError &error) {
        notStored = error;
    }
    if (notStored) {
        // A credential the store did not take is never handed out: the
        // devices go back to what was stored before, and the token stays
        // valid for the next attempt.
        if (_peers.credentialFor(deviceId) == credential) {
            if (previous)
                _peers.insertOrAssign(deviceId, *previous);
            else
                _peers.remove(deviceId);
        }
        throw *notStored;
    }
    rotatePairingQr();
    co_return credential;
}

QCoro::Task<> SecurePairingManager::forget(QString deviceId)
{
    _peers.remove(deviceId);
    co_await _persistPeers();
}

QCoro::Task<> SecurePairingManager::_persistPeers()
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto &[deviceId, credential] : _peers)
        json[deviceId.toStdString()] = credential.toStdString();
    co_await _secrets.setSecret(kPairedDevicesKey, QString::fromStdString(json.dump()));
}

QString SecurePairingManager::safetyWords(const QString &fingerprint)
{
    QByteArray digits;
    for (QChar c : fingerprint) {
        const char16_t u = c.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))
            digits += static_cast<char>(u);
    }
    if (digits.size() < 8)
        return QStringLiteral("identity unavailable");
    const QByteArray bytes = QByteArray::fromHex(digits.left(8));
    QStringList words;
    for (int i = 0; i < 4; ++i) {
        const auto b = static_cast<std::uint8_t>(bytes.at(i));
        words << QString::fromLatin1(safetyWordSyllables()[b >> 4]) + QString::fromLatin1(safetyWordNouns()[b & 0x0F]);
    }
    return words.join(QLatin1Char(' '));
}

} // namespace palimo::app
