#include "discovery_service.h"

#include "avahi_dns_sd_registrar.h"

#include "app/main/debug_log.h"

namespace palimo::app {

namespace {
const QString kServiceName = QStringLiteral("Palimo");
const QString kServiceType = QStringLiteral("_palimo._tcp");
} // namespace

DiscoveryService::DiscoveryService(std::shared_ptr<DnsSdRegistrar> registrar)
    : _registrar(registrar ? std::move(registrar) : std::make_shared<AvahiDnsSdRegistrar>())
{}

DiscoveryService::~DiscoveryService() = default;

TxtEntries DiscoveryService::txtEntries(const QString &receiverId)
{
    // Values are the texts' characters as single bytes.
    return {{"v", "3"}, {"tls", "1"}, {"id", receiverId.toLatin1()}, {"pair", "1"}};
}

QCoro::Task<> DiscoveryService::startAdvertising(int port, QString receiverId)
{
    const LifetimeToken::Watch alive = _lifetime.watch();
    if (_registration)
        co_await stopAdvertising();
    try {
        TxtEntries txt = txtEntries(receiverId);
        auto registering = _registrar->registerService(kServiceName, kServiceType, port, std::move(txt));
        auto registration = co_await registering;
        if (!alive)
            co_return; // dropping the registration withdraws it
        _registration = std::move(registration);
        _failed = false;
        debugLog(QStringLiteral("Advertising started on port %1").arg(port));
    } catch (const std::exception &error) {
        if (!alive)
            co_return;
        _failed = true;
        debugLog(QStringLiteral("Error starting mDNS advertising: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> DiscoveryService::stopAdvertising()
{
    if (!_registration)
        co_return;
    const LifetimeToken::Watch alive = _lifetime.watch();
    auto unregistering = _registrar->unregisterService(_registration);
    co_await unregistering;
    if (!alive)
        co_return;
    _registration.reset();
    debugLog(QStringLiteral("Advertising stopped"));
}

} // namespace palimo::app
