#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace palimo::test {

/// A D-Bus daemon of the test's own, on a socket in `folder`. A service is
/// there only when the test starts it, or, for the `activatable` ones among
/// the desktop's session services, when a caller asks for it. Stopped (by
/// its pid) when this goes.
class PrivateBus {
public:
    explicit PrivateBus(const QString &folder, const QStringList &activatable = {});
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    QString address() const { return _address; }

    /// What dbus-send prints for `arguments` (the method, then its typed
    /// arguments) sent to `object` of `destination` on this bus.
    QString call(const QString &destination, const QString &object, const QStringList &arguments) const;
    bool hasOwner(const QString &name) const;

private:
    QProcess _daemon;
    QString _address;
};

} // namespace palimo::test
