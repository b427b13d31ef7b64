#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace palimo::app {

/// TXT entries in the order they are published: key, value bytes.
using TxtEntries = std::vector<std::pair<QByteArray, QByteArray>>;

/// One live DNS-SD registration; owned by whoever registered it.
class DnsSdRegistration {
public:
    virtual ~DnsSdRegistration() = default;
};

/// The platform's DNS-SD registrar. Its operations complete on the main
/// thread's event loop and never block it.
class DnsSdRegistrar {
public:
    virtual ~DnsSdRegistrar() = default;

    /// Registers `name` of `type` on `port` in the default domain for this
    /// host; completes once the registration is established. Throws
    /// `DnsSdError` when the registrar refuses it or is not reachable.
    virtual QCoro::Task<std::shared_ptr<DnsSdRegistration>> registerService(QString name, QString type, int port,
                                                                            TxtEntries txt) = 0;
    /// Withdraws the registration. Throws `DnsSdError` on failure.
    virtual QCoro::Task<> unregisterService(std::shared_ptr<DnsSdRegistration> registration) = 0;
};

class DnsSdError : public std::runtime_error {
public:
    explicit DnsSdError(const std::string &message) : std::runtime_error(message) {}
};

} // namespace palimo::app
