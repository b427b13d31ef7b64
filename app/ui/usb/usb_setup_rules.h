#pragma once

#include "app/main/channels/usb_device.h"

#include <QColor>
#include <QString>

#include <optional>

namespace palimo::app {

/// The status pill of the USB dialog.
struct UsbPill {
    QString text;
    QColor color;
    QString icon;
};

UsbPill usbPill(const std::optional<QString> &adbPath, const QString &state);
/// The line under the pill while adb is known: the host's message, else one per state.
QString usbBodyText(const QString &state, const std::optional<QString> &message);
/// The serial, and for a phone that is not authorised also " — " and its state.
QString usbDeviceSubtitle(const UsbDevice &device);
/// "Use USB" is enabled for an authorised phone while no tunnel is being made or up.
bool usbCanUseDevice(const UsbDevice &device, const QString &usbState);
bool usbShowsStop(const QString &usbState);

} // namespace palimo::app
