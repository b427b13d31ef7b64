#pragma once

#include "paired_device_map.h"
#include "pairing_approval_request.h"
#include "tls_identity.h"

#include "app/main/broadcast_stream.h"
#include "app/main/channels/secret_client.h"
#include "app/main/lifetime_token.h"
#include "engine/binary_messenger.h"
#include "engine/dispatch_queue.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace palimo::app {

/// The clock and the time-outs of pairing. The product uses the defaults;
/// tests inject a clock and short time-outs.
struct PairingTiming {
    using Clock = std::chrono::system_clock;
    /// Now; empty means `Clock::now`.
    std::function<Clock::time_point()> now;
    Clock::duration tokenLifetime = std::chrono::seconds(300);
    std::chrono::milliseconds approvalTimeout = std::chrono::seconds(120);
};

/// Decides which phones may stream here: owns the TLS identity, the one-time
/// pairing token, the paired devices with their credentials (kept in the
/// host's secret store through a `SecretClient`), the approval requests and
/// the safety words.
///
/// Main thread only, no locks. Asynchronous operations throw
/// `SecretStoreError` for an error reply of the secret store; `initialize`
/// also throws `IdentityError` for an unusable stored identity and
/// `StoredDevicesError` for unreadable "paired_devices". Tokens and
/// credentials never appear in logs or error messages.
class SecurePairingManager {
public:
    using Clock = PairingTiming::Clock;

    /// `messenger` is App's end; it must outlive the manager.
    explicit SecurePairingManager(engine::BinaryMessenger &messenger, PairingTiming timing = {});
    SecurePairingManager(const SecurePairingManager &) = delete;
    SecurePairingManager &operator=(const SecurePairingManager &) = delete;
    ~SecurePairingManager();

    /// Loads or makes the receiver id, certificate and key, loads the paired
    /// devices, builds the identity and makes the first token. Key generation
    /// runs on a worker thread; the UI thread stays free meanwhile.
    QCoro::Task<> initialize();

    /// Now, on the clock the token expiry is measured with (the injected one in tests).
    Clock::time_point now() const;

    /// None before `initialize` has completed.
    const std::optional<TlsIdentity> &identity() const { return _identity; }
    const std::optional<QString> &pairingToken() const { return _pairingToken; }
    const std::optional<Clock::time_point> &expiresAt() const { return _expiresAt; }
    /// A copy of the paired devices in pairing order; later changes do not reach it.
    PairedDeviceMap pairedDevices() const { return _peers; }
    bool hasPairedDevice() const { return !_peers.empty(); }
    /// The stored credential of a paired device, none when it is not paired.
    std::optional<QString> credentialFor(const QString &deviceId) const { return _peers.credentialFor(deviceId); }

    /// The approval requests, each delivered on a later turn of the main loop;
    /// a request added while nobody listens is lost (and then times out).
    BroadcastStream<std::shared_ptr<PairingApprovalRequest>> approvalRequests() const
    {
        return _approvalController.stream();
    }

    /// New token, valid until now + the token lifetime; the old one stops at once.
    void rotatePairingQr();
    /// The current token, up to and including its expiry instant.
    bool validatePairingToken(const QString &token) const;
    /// plm://pair?v=3&id=…&host=…&port=…&fp=…&token=… (needs `initialize`).
    QString qrPayload(const QString &host, int port) const;

    /// Gets the request as soon as it is made, so that the one who asked can
    /// withdraw it.
    using ApprovalAsked = std::function<void(const std::shared_ptr<PairingApprovalRequest> &)>;
    /// Asks the user through `approvalRequests`; false when rejected, when
    /// withdrawn, or when nobody answered within the approval time-out (the
    /// request then times out, so a late answer changes nothing). Needs `initialize`.
    QCoro::Task<bool> requestApproval(QString deviceName, ApprovalAsked asked = {});
    /// Stores a new credential for the device, persists the devices, rotates
    /// the token and returns the credential (43 characters). When the store
    /// refuses the devices (`SecretStoreError`), the devices and the token stay
    /// as they were: a device paired before keeps its old credential.
    QCoro::Task<QString> pair(QString deviceId);
    /// Removes the device (if present) and persists the devices.
    QCoro::Task<> forget(QString deviceId);

    /// Four words from the first four bytes of the fingerprint, or
    /// "identity unavailable" with fewer than 8 hexadecimal digits.
    static QString safetyWords(const QString &fingerprint);

private:
    QCoro::Task<> _persistPeers();

    SecretClient _secrets;
    PairingTiming _timing;
    std::optional<TlsIdentity> _identity;
    std::optional<QString> _pairingToken;
    std::optional<Clock::time_point> _expiresAt;
    PairedDeviceMap _peers;
    BroadcastController<std::shared_ptr<PairingApprovalRequest>> _approvalController;
    /// Ends with the manager, so that callbacks still queued see it gone.
    LifetimeToken _lifetime{"The pairing manager was disposed"};
    /// Makes the receiver's key and certificate; held by `initialize` too
    /// while it waits for them.
    std::shared_ptr<engine::DispatchQueue> _identityQueue;
};

} // namespace palimo::app
