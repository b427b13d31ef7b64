#include "usb_settings.h"

namespace palimo::runner {

UsbSettings::UsbSettings(const QString &file)
    : _file(file.isEmpty() ? std::make_shared<SettingsFile>()
                           : std::make_shared<SettingsFile>(file, QSettings::IniFormat))
{}

std::optional<QString> UsbSettings::adbPath() const
{
    const QVariant value = _file->value(QLatin1String(kAdbPathKey));
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void UsbSettings::setAdbPath(const QString &path) const
{
    _file->setValue(QLatin1String(kAdbPathKey), path);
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
    const QString value = _file->value(QLatin1String(key)).toString();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

} // namespace palimo::runner
