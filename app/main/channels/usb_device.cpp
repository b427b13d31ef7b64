#include "usb_device.h"

namespace palimo::app {

UsbDevice::UsbDevice(QString serial, QString state, QString name)
    : _serial(std::move(serial)), _state(std::move(state)), _name(std::move(name))
{}

UsbDevice UsbDevice::fromMap(const engine::ValueMap &)
{
    return UsbDevice({}, QStringLiteral("unknown"), QStringLiteral("Android device"));
}

} // namespace palimo::app
