#pragma once

#include "app/security/secure_pairing_manager.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace palimo::app {

/// What the paired-devices dialog needs of its screen.
struct PairedDevicesHooks {
    /// Whether the screen is still shown (not torn down).
    std::function<bool()> screenShown;
    /// The state change that makes the pairing card show the QR code.
    std::function<void()> showPairingQr;
};

/// Lists the paired phones with "Forget device" on each, "Pair New Device"
/// and "Done"; a click beside it closes it like "Done". Completes when it is
/// closed. `pairing` must outlive the dialog (the screen's state owns both).
QCoro::Task<> showPairingDevices(QPointer<QWidget> screen, SecurePairingManager &pairing, PairedDevicesHooks hooks);

} // namespace palimo::app
