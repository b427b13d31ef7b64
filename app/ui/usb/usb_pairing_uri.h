#pragma once

#include "app/security/secure_pairing_manager.h"

#include <QString>

namespace palimo::app {

/// The phone-side port of the USB reverse tunnel.
inline constexpr int kUsbPhonePort = 52743;

/// The link the companion app is opened with over USB:
/// plm://usb?v=3&id=…&fp=…&token=…&port=52743 (no "host": the phone reaches the
/// receiver through the tunnel). Renews the pairing token first when less
/// than 30 seconds of it remain. Needs an initialized `pairing`.
QString usbPairingUri(SecurePairingManager &pairing);

} // namespace palimo::app
