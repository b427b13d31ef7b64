#pragma once

#include "engine/value.h"

#include <QList>
#include <QString>

#include <optional>

namespace palimo::runner {

/// One line of adb's long device list.
struct AdbDevice {
    QString serial;
    QString state;   // adb's word as printed ("device", "unauthorized", "offline", ...)
    QString name;    // the "model:" detail with "_" as blanks, else the serial
    QString details; // the words after the state, joined by single blanks; never sent to App

    /// None when the line has fewer than two words.
    static std::optional<AdbDevice> parse(const QString &line);
    /// The devices attached by USB in the output of "adb devices -l", in its
    /// order: the first line (adb's header) is skipped, emulators and network
    /// serials are left out, and a device needs a "usb:" detail.
    static QList<AdbDevice> parseList(const QString &output);

    /// The map App gets: "serial", "state", "name".
    engine::ValueMap toMap() const;
};

} // namespace palimo::runner
