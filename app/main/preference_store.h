#pragma once

#include "engine/dispatch_queue.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace palimo::app {

/// A failed read or write of the preference file.
class PreferenceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// What the preference store held when it was opened. A key that is absent,
/// or whose stored value does not convert to the asked type, gives the default;
/// so does a number that is not finite.
class PreferenceSnapshot {
public:
    PreferenceSnapshot() = default;
    explicit PreferenceSnapshot(std::map<QString, QVariant> values) : _values(std::move(values)) {}

    QString text(const QString &key, const QString &fallback) const;
    bool boolean(const QString &key, bool fallback) const;
    double number(const QString &key, double fallback) const;

private:
    std::map<QString, QVariant> _values;
};

/// The user's preference store (QSettings, organisation "Palimo", application
/// "palimo_desk", or an INI file given by path). The file is read and written
/// on the store's own queue, so the main thread never waits for the disk;
/// each operation completes on the main thread. Main thread only.
class PreferenceStore {
public:
    /// With no path, the user's QSettings store of the application.
    explicit PreferenceStore(std::optional<QString> iniPath = std::nullopt);
    ~PreferenceStore();
    PreferenceStore(const PreferenceStore &) = delete;
    PreferenceStore &operator=(const PreferenceStore &) = delete;

    /// Opens the store and reads every key. Throws PreferenceError.
    QCoro::Task<PreferenceSnapshot> open();
    /// Opens the store, writes one key and flushes it. Throws PreferenceError.
    QCoro::Task<> setText(QString key, QString value);
    QCoro::Task<> setBool(QString key, bool value);
    QCoro::Task<> setDouble(QString key, double value);

private:
    QCoro::Task<> _write(QString key, QVariant value);

    std::optional<QString> _iniPath;
    std::shared_ptr<engine::DispatchQueue> _queue;
};

} // namespace palimo::app
