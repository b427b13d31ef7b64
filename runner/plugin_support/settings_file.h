#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>

namespace palimo::engine {
class DispatchQueue;
} // namespace palimo::engine

namespace palimo::runner {

/// One settings file of the program, written on a queue of its own and never
/// on the thread that sets a value: QSettings rewrites and syncs the whole
/// file at each write, which takes as long as the disk (or another writer
/// holding the file's lock) does. `value` gives a value set here as soon as
/// `setValue` returns, also while its write still waits on the queue.
///
/// When the object goes its queue is retired with the writes still on it; the
/// program's quit waits for retired queues after the window and the plugins
/// are gone, so a value set before the quit is in the file after it.
/// Any thread.
class SettingsFile {
public:
    /// The application's own settings (QSettings' default file and format).
    SettingsFile();
    SettingsFile(QString path, QSettings::Format format);
    ~SettingsFile();
    SettingsFile(const SettingsFile &) = delete;
    SettingsFile &operator=(const SettingsFile &) = delete;

    const QString &path() const { return _path; }

    /// The value set last, else the file's; invalid when there is none. A key
    /// with no write waiting is read from the file anew.
    QVariant value(const QString &key) const;
    /// Queues the write of `key`; `written`, when given, runs on the queue once
    /// the file has been synced with it.
    void setValue(const QString &key, QVariant value, std::function<void()> written = {});

private:
    struct Unwritten;

    const QString _path;
    const QSettings::Format _format;
    const std::shared_ptr<Unwritten> _unwritten;
    std::mutex _lock; // guards _queue, made at the first write
    std::shared_ptr<engine::DispatchQueue> _queue;
};

} // namespace palimo::runner
