#pragma once

#include "tests/e2e/private_bus.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace palimo::test {

/// A gnome-keyring-daemon of its own on `bus`, with its own home and runtime
/// folder (so it never reaches the keyring other tests use), with an empty,
/// unlocked login collection. Stopped (by its pid) when this goes.
class PrivateKeyring {
public:
    PrivateKeyring(const PrivateBus &bus, const QString &folder);
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring &) = delete;
    PrivateKeyring &operator=(const PrivateKeyring &) = delete;

    /// The stored text of the program's secret `key`, empty when there is none.
    QString secret(const QString &key) const;

    /// Locks the login collection, as the desktop does on its own; whether
    /// the keyring says it did.
    bool lock() const;
    bool loginLocked() const;
    /// Unlocks the login collection of the running daemon with its password,
    /// as the desktop's prompt does; whether it is unlocked then.
    bool unlock() const;
    /// Ends the daemon (it no longer answers on the bus); whether it left the bus.
    bool stop();
    /// Starts a new daemon on the same files (after ending the one that
    /// runs), which unlocks the login collection with its password, as a new
    /// login does; whether it is on the bus with the collection unlocked.
    bool restartUnlocked();

protected:
    void _startDaemon();

    const PrivateBus &_bus;
    QProcessEnvironment _environment;
    QProcess _daemon;
};

/// A private keyring whose login collection holds the program's receiver id
/// and is then locked.
class LockedKeyring : public PrivateKeyring {
public:
    LockedKeyring(const PrivateBus &bus, const QString &folder);
};

} // namespace palimo::test
