#include "preference_store.h"

#include "queue_result.h"

#include "engine/dispatch_queue.h"

#include <QSettings>

#include <cmath>

namespace palimo::app {

namespace {

constexpr const char *kOrganisation = "Palimo";
constexpr const char *kApplication = "palimo_desk";

std::unique_ptr<QSettings> openSettings(const std::optional<QString> &iniPath)
{
    if (iniPath)
        return std::make_unique<QSettings>(*iniPath, QSettings::IniFormat);
    return std::make_unique<QSettings>(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication));
}

void throwOnStatus(const QSettings &settings, const char *what)
{
    switch (settings.status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        throw PreferenceError(std::string("Preferences could not be ") + what + ": access denied");
    case QSettings::FormatError:
        throw PreferenceError(std::string("Preferences could not be ") + what + ": the file is malformed");
    }
}

} // namespace

QString PreferenceSnapshot::text(const QString &key, const QString &fallback) const
{
    auto found = _values.find(key);
    if (found == _values.end() || !found->second.canConvert<QString>())
        return fallback;
    return found->second.toString();
}

bool PreferenceSnapshot::boolean(const QString &key, bool fallback) const
{
    auto found = _values.find(key);
    if (found == _values.end())
        return fallback;
    // The INI form keeps "true"/"false" as text.
    const QString text = found->second.toString();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return fallback;
}

double PreferenceSnapshot::number(const QString &key, double fallback) const
{
    auto found = _values.find(key);
    if (found == _values.end())
        return fallback;
    bool ok = false;
    const double value = found->second.toDouble(&ok);
    // The INI text "nan" or "inf" converts; no caller wants such a number.
    return ok && std::isfinite(value) ? value : fallback;
}

PreferenceStore::PreferenceStore(std::optional<QString> iniPath)
    : _iniPath(std::move(iniPath)), _queue(engine::DispatchQueue::create("palimo.preferences"))
{}

// The writes still queued run on the queue once it is retired; the main
// thread does not wait for them.
PreferenceStore::~PreferenceStore() = default;

QCoro::Task<PreferenceSnapshot> PreferenceStore::open()
{
    // The work is built outside the co_await expression: GCC 12 mishandles
    // lambda captures inside one.
    auto queue = _queue;
    std::function<PreferenceSnapshot()> work = [path = _iniPath] {
        auto settings = openSettings(path);
        throwOnStatus(*settings, "read");
        std::map<QString, QVariant> values;
        for (const QString &key : settings->allKeys())
            values.emplace(key, settings->value(key));
        return PreferenceSnapshot(std::move(values));
    };
    QueueResult<PreferenceSnapshot> reading(*queue, std::move(work));
    co_return co_await reading;
}

QCoro::Task<> PreferenceStore::setText(QString key, QString value)
{
    co_await _write(std::move(key), QVariant(std::move(value)));
}

QCoro::Task<> PreferenceStore::setBool(QString key, bool value)
{
    co_await _write(std::move(key), QVariant(value));
}

QCoro::Task<> PreferenceStore::setDouble(QString key, double value)
{
    co_await _write(std::move(key), QVariant(value));
}

QCoro::Task<> PreferenceStore::_write(QString key, QVariant value)
{
    auto queue = _queue;
    std::function<bool()> work = [path = _iniPath, key = std::move(key), value = std::move(value)] {
        auto settings = openSettings(path);
        settings->setValue(key, value);
        settings->sync();
        throwOnStatus(*settings, "written");
        return true;
    };
    QueueResult<bool> writing(*queue, std::move(work));
    co_await writing;
}

} // namespace palimo::app
