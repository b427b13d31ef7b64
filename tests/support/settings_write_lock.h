#pragma once

#include <QString>

#include <chrono>
#include <memory>

namespace palimo::engine {
class DispatchQueue;
} // namespace palimo::engine

namespace palimo::test {

/// Holds the lock QSettings takes on a settings file while it writes it, as
/// another program writing the same file would: every write of the file waits
/// until `release`. It lets go by itself after `longest`, so that a write made
/// on the main thread holds the test up only that long and the test fails
/// instead of hanging. Main thread.
class SettingsWriteLock {
public:
    explicit SettingsWriteLock(const QString &settingsFile,
                               std::chrono::milliseconds longest = std::chrono::seconds(10));
    ~SettingsWriteLock();
    SettingsWriteLock(const SettingsWriteLock &) = delete;
    SettingsWriteLock &operator=(const SettingsWriteLock &) = delete;

    /// The lock was taken and is still held.
    bool held() const;
    void release();

private:
    struct Held;
    std::shared_ptr<Held> _held;
    std::shared_ptr<engine::DispatchQueue> _timeout;
};

/// The settings file's bytes on disk, read past QSettings (whose in-process
/// cache shows a value before it is written).
QByteArray settingsOnDisk(const QString &settingsFile);

} // namespace palimo::test
