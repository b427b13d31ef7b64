#include "usb_setup_rules.h"

#include "app/ui/theme/plm_widget_kit.h"

namespace palimo::app {

UsbPill usbPill(const std::optional<QString> &adbPath, const QString &state)
{
    UsbPill pill;
    if (!adbPath)
        pill.text = QStringLiteral("PLATFORM TOOLS REQUIRED");
    else if (state == QLatin1String("unauthorized"))
        pill.text = QStringLiteral("AUTHORIZATION REQUIRED");
    else if (state == QLatin1String("noDevice"))
        pill.text = QStringLiteral("NO DEVICE");
    else if (state == QLatin1String("tunnelReady"))
        pill.text = QStringLiteral("USB TUNNEL READY");
    else if (state == QLatin1String("disconnected"))
        pill.text = QStringLiteral("RECONNECTING");
    else
        pill.text = QStringLiteral("USB SETUP");

    if (state == QLatin1String("tunnelReady"))
        pill.color = kit::kTeal;
    else if (state == QLatin1String("unauthorized") || state == QLatin1String("disconnected"))
        pill.color = kit::kAmber;
    else if (!adbPath)
        pill.color = kit::kRose;
    else
        pill.color = kit::kSky;

    pill.icon = adbPath ? QStringLiteral("usb") : QStringLiteral("build_circle");
    return pill;
}

QString usbBodyText(const QString &state, const std::optional<QString> &message)
{
    if (message)
        return *message;
    if (state == QLatin1String("unauthorized"))
        return QStringLiteral("Unlock Android and approve USB debugging.");
    if (state == QLatin1String("noDevice"))
        return QStringLiteral("Connect an Android phone with a data-capable USB cable.");
    if (state == QLatin1String("multipleDevices"))
        return QStringLiteral("Choose the Android device to use.");
    if (state == QLatin1String("tunnelReady"))
        return QStringLiteral("USB is ready. Continue on Android.");
    if (state == QLatin1String("disconnected"))
        return QStringLiteral("Cable disconnected. Waiting to reconnect\u2026");
    return QStringLiteral("Choose a connected Android device.");
}

QString usbDeviceSubtitle(const UsbDevice &device)
{
    if (device.authorized())
        return device.serial();
    return device.serial() + QStringLiteral(" \u2014 ") + device.state();
}

bool usbCanUseDevice(const UsbDevice &device, const QString &usbState)
{
    return device.authorized() && usbState != QLatin1String("connecting") && usbState != QLatin1String("tunnelReady");
}

bool usbShowsStop(const QString &usbState)
{
    return usbState == QLatin1String("tunnelReady") || usbState == QLatin1String("disconnected");
}

} // namespace palimo::app
