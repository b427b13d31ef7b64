#include "settings_write_lock.h"

#include "engine/dispatch_queue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <mutex>

namespace palimo::test {

struct SettingsWriteLock::Held {
    explicit Held(const QString &file) : lock(file + QLatin1String(".lock")) {}
    void release()
    {
        std::lock_guard guard(mutex);
        lock.unlock();
    }
    mutable std::mutex mutex; // guards lock: the time-out lets go on its own thread
    QLockFile lock;
};

SettingsWriteLock::SettingsWriteLock(const QString &settingsFile, std::chrono::milliseconds longest)
    : _held(std::make_shared<Held>(settingsFile)), _timeout(engine::DispatchQueue::create("palimo.test.settings-lock"))
{
    QDir().mkpath(QFileInfo(settingsFile).absolutePath());
    _held->lock.tryLock(0);
    _timeout->asyncAfter(engine::DispatchQueue::Clock::now() + longest, [held = _held] { held->release(); });
}

SettingsWriteLock::~SettingsWriteLock()
{
    release();
}

bool SettingsWriteLock::held() const
{
    std::lock_guard guard(_held->mutex);
    return _held->lock.isLocked();
}

void SettingsWriteLock::release()
{
    _held->release();
}

QByteArray settingsOnDisk(const QString &settingsFile)
{
    QFile file(settingsFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace palimo::test
