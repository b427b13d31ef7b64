#pragma once

#include "dns_sd_registrar.h"

#include "app/main/lifetime_token.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace palimo::app {

/// Advertises the running receiver by DNS-SD: service "Palimo" of type
/// "_palimo._tcp" on the TLS port with the TXT entries v, tls, id and pair.
/// Main thread only.
class DiscoveryService {
public:
    /// Uses the Avahi client library unless a registrar is given.
    explicit DiscoveryService(std::shared_ptr<DnsSdRegistrar> registrar = {});
    ~DiscoveryService();
    DiscoveryService(const DiscoveryService &) = delete;
    DiscoveryService &operator=(const DiscoveryService &) = delete;

    /// Replaces a running advertisement. A failing registration is logged
    /// ("Error starting mDNS advertising: ...") and the call completes
    /// normally without advertising.
    QCoro::Task<> startAdvertising(int port, QString receiverId);
    /// Withdraws the advertisement, if any. An unregistration error reaches
    /// the caller and the registration stays.
    QCoro::Task<> stopAdvertising();

    bool isAdvertising() const { return _registration != nullptr; }
    /// The last `startAdvertising` failed: phones cannot find the receiver by
    /// DNS-SD until a later one succeeds.
    bool advertisingFailed() const { return _failed; }

    /// The service's TXT entries in the order they are published.
    static TxtEntries txtEntries(const QString &receiverId);

private:
    std::shared_ptr<DnsSdRegistrar> _registrar;
    std::shared_ptr<DnsSdRegistration> _registration;
    bool _failed = false;
    /// Ends with the service; a registration still on its way is then dropped.
    LifetimeToken _lifetime;
};

} // namespace palimo::app
