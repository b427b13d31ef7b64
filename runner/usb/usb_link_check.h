#pragma once

#include <QString>

namespace palimo::runner {

/// The phone-side TCP port of the reverse tunnel, always written in decimal.
inline constexpr int kDevicePort = 52743;

/// 1 to 128 characters, each an ASCII letter, a digit, ".", "_", ":" or "-".
bool isValidSerial(const QString &serial);

/// A USB pairing link the companion app can be opened with: scheme exactly
/// "plm", host exactly "usb", the first "v" item "3", the first "port" item
/// the tunnel's port, and no apostrophe anywhere (the link travels to the
/// phone's shell inside apostrophes).
bool isValidUsbPairingLink(const QString &link);

/// An Android component as `am start -n` takes it: a package of dotted Java
/// identifiers, one "/", then a class, either full or relative to the package
/// (starting with "."). Only letters, digits, "_" and "." pass ("$" of a
/// nested class included not), so the name is one plain word for the phone's
/// shell, which reads it unquoted.
bool isAndroidComponentName(const QString &component);

} // namespace palimo::runner
