#pragma once

#include "dns_sd_registrar.h"

namespace palimo::app {

/// DNS-SD registrar on the Avahi client library. Each registration has its
/// own client on an Avahi threaded poll; connecting to the daemon, registering
/// and withdrawing run off the UI thread, and the results come back on the
/// main thread's event loop. When the service name is taken on the network,
/// Avahi's alternative name ("Palimo #2", ...) is registered instead.
class AvahiDnsSdRegistrar : public DnsSdRegistrar {
public:
    QCoro::Task<std::shared_ptr<DnsSdRegistration>> registerService(QString name, QString type, int port,
                                                                    TxtEntries txt) override;
    QCoro::Task<> unregisterService(std::shared_ptr<DnsSdRegistration> registration) override;
};

} // namespace palimo::app
