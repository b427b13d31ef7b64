#pragma once

#include "runner/usb/usb_settings.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace palimo::runner {

/// Finds the adb executable. Nothing of a lookup is remembered: the user's
/// choice, the environment and the file system are read anew each time, so a
/// new choice or a newly installed SDK counts at the next command. Any thread.
class AdbLocator {
public:
    /// `systemPlaces`: where adb is looked for after the user's choice and
    /// the SDKs (tests pass none to have adb missing).
    explicit AdbLocator(UsbSettings settings, QStringList systemPlaces = defaultSystemPlaces())
        : _settings(std::move(settings)), _systemPlaces(std::move(systemPlaces))
    {}

    static QStringList defaultSystemPlaces();
    const UsbSettings &settings() const { return _settings; }

    /// In order: the stored choice, ANDROID_HOME and ANDROID_SDK_ROOT with
    /// platform-tools/adb, the SDK in the home folder, then the system places.
    QStringList candidates() const;
    /// The first candidate that is an executable file, or none.
    std::optional<QString> findAdb() const;

    static bool isExecutableFile(const QString &path);

private:
    UsbSettings _settings;
    QStringList _systemPlaces;
};

} // namespace palimo::runner
