#pragma once

#include "tests/e2e/private_bus.h"

#include <QProcess>
#include <QString>

namespace palimo::test {

/// A gnome-keyring-daemon of its own on `bus`, with its own home and runtime
/// folder (so it never reaches the keyring other tests use), whose login
/// collection holds the program's receiver id and is then locked. Stopped
/// (by its pid) when this goes.
class LockedKeyring {
public:
    LockedKeyring(const PrivateBus &bus, const QString &folder);
    ~LockedKeyring();
    LockedKeyring(const LockedKeyring &) = delete;
    LockedKeyring &operator=(const LockedKeyring &) = delete;

    bool loginLocked() const;

private:
    const PrivateBus &_bus;
    QProcess _daemon;
};

} // namespace palimo::test
