#include "reduce_motion.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gio/gio.h>

namespace palimo::app {

std::optional<bool> gnomeAnimationsEnabled()
{
    // g_settings_new aborts on a missing schema, so look it up first.
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source)
        return std::nullopt;
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema)
        return std::nullopt;
    std::optional<bool> enabled;
    if (g_settings_schema_has_key(schema, "enable-animations")) {
        GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
        enabled = g_settings_get_boolean(settings, "enable-animations") != FALSE;
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return enabled;
}

QString defaultKdeglobalsPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/kdeglobals");
}

std::optional<bool> kdeAnimationsEnabled(const QString &kdeglobalsPath)
{
    if (!QFile::exists(kdeglobalsPath))
        return std::nullopt;
    const QSettings kdeglobals(kdeglobalsPath, QSettings::IniFormat);
    const QVariant factor = kdeglobals.value(QStringLiteral("KDE/AnimationDurationFactor"));
    if (!factor.isValid())
        return std::nullopt;
    bool ok = false;
    const double value = factor.toString().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value != 0.0;
}

bool desktopReducesMotion()
{
    return desktopReducesMotion(defaultKdeglobalsPath());
}

bool desktopReducesMotion(const QString &kdeglobalsPath)
{
    if (const std::optional<bool> gnome = gnomeAnimationsEnabled(); gnome && !*gnome)
        return true;
    if (const std::optional<bool> kde = kdeAnimationsEnabled(kdeglobalsPath); kde && !*kde)
        return true;
    return false;
}

} // namespace palimo::app
