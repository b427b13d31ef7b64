#pragma once

#include "engine/value.h"

#include <QString>

namespace palimo::app {

/// One phone of the host's USB device list. Immutable.
class UsbDevice {
public:
    UsbDevice(QString serial, QString state, QString name);

    /// Builds a device from one map of the host's list; a key that is absent
    /// or null takes its default ("", "unknown", "Android device"), any other
    /// value is taken in its text form.
    static UsbDevice fromMap(const engine::ValueMap &map);

    const QString &serial() const { return _serial; }
    const QString &state() const { return _state; }
    const QString &name() const { return _name; }
    /// The phone accepted USB debugging.
    bool authorized() const { return _state == QLatin1String("device"); }

    friend bool operator==(const UsbDevice &, const UsbDevice &) = default;

private:
    QString _serial;
    QString _state;
    QString _name;
};

} // namespace palimo::app
