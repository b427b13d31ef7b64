#pragma once

#include "app/main/channels/usb_transport_controller.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace palimo::app {

/// What the USB dialog needs of its screen besides the USB client.
struct UsbSetupHooks {
    /// Whether the screen is still shown (not torn down).
    std::function<bool()> screenShown;
    /// The TLS listener's port; none while it is not bound.
    std::function<std::optional<int>()> listenerPort;
    /// The USB pairing link (may renew the pairing token).
    std::function<QString()> pairingUri;
    /// Tells the user something in the window (a snack bar); may be empty.
    std::function<void(const QString &)> tell;
    /// Called once the dialog is on screen; may be empty.
    std::function<void()> opened;
};

/// Refreshes the phone list when adb is known (a host error is ignored), then
/// opens the USB dialog over `screen`, which follows `usb` live: pill, text,
/// a tile per phone with "Use USB", and "Refresh", "Stop USB", "Done". A click
/// beside it closes it like "Done". Completes when it is closed. `usb` must
/// outlive the dialog.
QCoro::Task<> showUsbSetup(QPointer<QWidget> screen, UsbTransportController &usb, UsbSetupHooks hooks);

} // namespace palimo::app
