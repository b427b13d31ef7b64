#pragma once

#include "runner/plugin_support/settings_file.h"

#include <QString>

#include <memory>
#include <optional>

namespace palimo::runner {

/// The USB plugin's settings in QSettings: the user's choice of adb and the
/// two addresses outside this program (the companion app's activity and the
/// Platform Tools download page). Every read opens the store anew, so a change
/// takes effect at the next command; the choice is written on the settings
/// file's queue and read back at once. Copies share the file. Safe on any
/// thread.
class UsbSettings {
public:
    static constexpr const char *kAdbPathKey = "PalimoAdbPath";
    static constexpr const char *kCompanionActivityKey = "PalimoCompanionActivity";
    static constexpr const char *kPlatformToolsPageKey = "PalimoPlatformToolsPage";
    static constexpr const char *kDefaultCompanionActivity = "palimo_desk/.MainActivity";
    static constexpr const char *kDefaultPlatformToolsPage =
        "https://developer.android.com/tools/releases/platform-tools";

    /// `file` empty: the application's own QSettings; otherwise an INI file
    /// (tests give each run its own).
    explicit UsbSettings(const QString &file = {});

    std::optional<QString> adbPath() const;
    void setAdbPath(const QString &path) const;
    QString companionActivity() const;
    QString platformToolsPage() const;

private:
    QString text(const char *key, const char *fallback) const;

    std::shared_ptr<SettingsFile> _file;
};

} // namespace palimo::runner
