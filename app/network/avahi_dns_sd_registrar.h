#pragma once

#include "dns_sd_registrar.h"

#include <memory>

namespace palimo::engine {
class DispatchQueue;
}

namespace palimo::app {

/// DNS-SD registrar on the Avahi client library. Each registration has its
/// own client on an Avahi threaded poll. Connecting to the daemon and
/// withdrawing (which joins the poll thread) run on one serial queue; the main
/// thread hands them over and goes on, and the results come back on its
/// event loop. Dropping a registration withdraws it on the queue too. The
/// registrar and each registration hold a handle to the queue, which retires
/// itself once all are gone (`engine::DispatchQueue::create`). When the
/// service name is taken on the network, Avahi's alternative name ("Palimo #2",
/// ...) is registered instead.
class AvahiDnsSdRegistrar : public DnsSdRegistrar {
public:
    /// `queue`: where the Avahi work runs; a queue of its own when not given.
    explicit AvahiDnsSdRegistrar(std::shared_ptr<engine::DispatchQueue> queue = {});
    ~AvahiDnsSdRegistrar() override;

    QCoro::Task<std::shared_ptr<DnsSdRegistration>> registerService(QString name, QString type, int port,
                                                                    TxtEntries txt) override;
    QCoro::Task<> unregisterService(std::shared_ptr<DnsSdRegistration> registration) override;

private:
    std::shared_ptr<engine::DispatchQueue> _queue;
};

} // namespace palimo::app
