#include "discovery_service.h"

#include "app/main/debug_log.h"

namespace palimo::app {

DiscoveryService::DiscoveryService(std::shared_ptr<DnsSdRegistrar> registrar) : _registrar(std::move(registrar)) {}

DiscoveryService::~DiscoveryService() = default;

TxtEntries DiscoveryService::txtEntries(const QString &receiverId)
{
    return {{"v", "3"}, {"tls", "1"}, {"id", receiverId.toLatin1()}, {"pair", "1"}};
}

QCoro::Task<> DiscoveryService::startAdvertising(int port, QString receiverId)
{
    if (_registration)
        co_await stopAdvertising();
    if (!_registrar) {
        debugLog(QStringLiteral("Error starting mDNS advertising: no DNS-SD registrar"));
        co_return;
    }
    try {
        _registration = co_await _registrar->registerService(QStringLiteral("Palimo"), QStringLiteral("_palimo._tcp"),
                                                             port, txtEntries(receiverId));
        debugLog(QStringLiteral("Advertising started on port %1").arg(port));
    } catch (const std::exception &error) {
        _registration.reset();
        debugLog(QStringLiteral("Error starting mDNS advertising: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> DiscoveryService::stopAdvertising()
{
    if (!_registration)
        co_return;
    co_await _registrar->unregisterService(_registration);
    _registration.reset();
    debugLog(QStringLiteral("Advertising stopped"));
}

} // namespace palimo::app
