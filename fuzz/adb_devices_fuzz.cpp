// The output of "adb devices -l" as the USB channel reads it.
#include "runner/usb/adb_device.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace palimo::runner;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString output = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const AdbDevice &device : AdbDevice::parseList(output)) {
        // A serial is one word and goes back to adb as one argument.
        if (device.serial.isEmpty() || device.serial.contains(QLatin1Char(' ')) ||
            device.serial.contains(QLatin1Char('\n')) || device.serial.contains(QLatin1Char('\r')))
            std::abort();
        (void)device.toMap();
    }
    return 0;
}
