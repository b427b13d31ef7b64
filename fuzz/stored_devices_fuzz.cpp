// The stored "paired_devices" text as the pairing manager reads it at start-up.
#include "app/security/paired_device_map.h"
#include "app/security/stored_devices_error.h"

#include <cstddef>
#include <cstdint>

using namespace palimo::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    try {
        const PairedDeviceMap devices = PairedDeviceMap::fromStoredJson(text);
        for (const auto &[deviceId, credential] : devices)
            (void)devices.credentialFor(deviceId);
    } catch (const StoredDevicesError &) {
    }
    return 0;
}
