#include "usb_settings.h"

#include <QSettings>

#include <memory>

namespace palimo::runner {

namespace {
std::unique_ptr<QSettings> open(const QString &file)
{
    if (file.isEmpty())
        return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}
} // namespace

std::optional<QString> UsbSettings::adbPath() const
{
    const QVariant value = open(_file)->value(QLatin1String(kAdbPathKey));
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void UsbSettings::setAdbPath(const QString &path) const
{
    open(_file)->setValue(QLatin1String(kAdbPathKey), path);
}

QString UsbSettings::companionActivity() const
{
    return text(kCompanionActivityKey, kDefaultCompanionActivity);
}

QString UsbSettings::platformToolsPage() const
{
    return text(kPlatformToolsPageKey, kDefaultPlatformToolsPage);
}

QString UsbSettings::text(const char *key, const char *fallback) const
{
    const QString value = open(_file)->value(QLatin1String(key)).toString();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

} // namespace palimo::runner
