#include "receiver_settings.h"

#include "app/main/preference_store.h"

namespace palimo::app {

ReceiverSettings ReceiverSettings::fromPreferences(const PreferenceSnapshot &preferences)
{
    const ReceiverSettings defaults;
    ReceiverSettings settings;
    settings.qualityPreset = preferences.text(QStringLiteral("qualityPreset"), defaults.qualityPreset);
    settings.showStats = preferences.boolean(QStringLiteral("showStats"), defaults.showStats);
    settings.displayMode = preferences.text(QStringLiteral("displayMode"), defaults.displayMode);
    settings.alwaysOnTop = preferences.boolean(QStringLiteral("alwaysOnTop"), defaults.alwaysOnTop);
    settings.autoRotate = preferences.boolean(QStringLiteral("autoRotate"), defaults.autoRotate);
    return settings;
}

} // namespace palimo::app
