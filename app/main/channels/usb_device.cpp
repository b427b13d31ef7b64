#include "usb_device.h"

#include "app/main/channels/host_event_entries.h"

namespace palimo::app {

UsbDevice::UsbDevice(QString serial, QString state, QString name)
    : _serial(std::move(serial)), _state(std::move(state)), _name(std::move(name))
{}

UsbDevice UsbDevice::fromMap(const engine::ValueMap &map)
{
    const HostEventEntries entries(map);
    return UsbDevice(entries.text("serial").value_or(QString()),
                     entries.text("state").value_or(QStringLiteral("unknown")),
                     entries.text("name").value_or(QStringLiteral("Android device")));
}

} // namespace palimo::app
