#pragma once

#include <QString>

namespace palimo::app {

class PreferenceSnapshot;

/// The screen's settings the user changes in the more menu and finds again at
/// the next start, with their defaults. Plain values; the state holds one.
struct ReceiverSettings {
    QString qualityPreset = QStringLiteral("automatic");
    bool showStats = false;
    QString displayMode = QStringLiteral("fit");
    bool alwaysOnTop = false;
    bool autoRotate = true;

    /// The stored settings; a missing or unreadable one keeps its default.
    static ReceiverSettings fromPreferences(const PreferenceSnapshot &preferences);
};

} // namespace palimo::app
