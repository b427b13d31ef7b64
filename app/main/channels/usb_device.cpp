#include "usb_device.h"

#include "app/main/channels/value_text.h"

namespace palimo::app {

namespace {
QString field(const engine::ValueMap &map, const char *key, const char *fallback)
{
    const auto found = map.find(key);
    if (found == map.end())
        return QString::fromLatin1(fallback);
    return textForm(found->second).value_or(QString::fromLatin1(fallback));
}
} // namespace

UsbDevice::UsbDevice(QString serial, QString state, QString name)
    : _serial(std::move(serial)), _state(std::move(state)), _name(std::move(name))
{}

UsbDevice UsbDevice::fromMap(const engine::ValueMap &map)
{
    return UsbDevice(field(map, "serial", ""), field(map, "state", "unknown"), field(map, "name", "Android device"));
}

} // namespace palimo::app
