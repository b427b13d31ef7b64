#include "runner/usb/adb_device.h"

#include <gtest/gtest.h>

using palimo::runner::AdbDevice;

namespace {

const char *const kHeader = "List of devices attached\n";

// serial|state|name for each device kept, joined by ";".
std::string kept(const QString &output)
{
    QStringList parts;
    for (const AdbDevice &device : AdbDevice::parseList(output))
        parts << device.serial + QLatin1Char('|') + device.state + QLatin1Char('|') + device.name;
    return parts.join(QLatin1Char(';')).toStdString();
}

} // namespace

TEST(AdbDeviceList, KeepsUsbPhonesInOrderAndLeavesOutTheRest)
{
    struct Case {
        const char *what;
        QString output;
        const char *devices;
    };
    const QString phone = QStringLiteral("0123456789ABCDEF device usb:1-1 product:phone_x model:Phone_X_5G device:phx "
                                         "transport_id:3");
    const Case cases[] = {
        {"empty output", QString(), ""},
        {"header alone", QString::fromLatin1(kHeader), ""},
        {"one phone, name from its model word", kHeader + phone + '\n', "0123456789ABCDEF|device|Phone X 5G"},
        {"unauthorized stays, named by its serial",
         QStringLiteral("%1R58M unauthorized usb:1-1 transport_id:2\n").arg(kHeader), "R58M|unauthorized|R58M"},
        {"offline stays", QStringLiteral("%1R58M offline usb:2-1\n").arg(kHeader), "R58M|offline|R58M"},
        {"emulator left out", QStringLiteral("%1emulator-5554 device usb:1-1 model:sdk\n").arg(kHeader), ""},
        {"network serial left out", QStringLiteral("%1192.168.1.20:5555 device usb:1-1 model:X\n").arg(kHeader), ""},
        {"no usb word left out", QStringLiteral("%1adb-R58M._adb-tls-connect._tcp device model:X\n").arg(kHeader), ""},
        {"one word skipped", QStringLiteral("%1lonely\nA1 device usb:1\n").arg(kHeader), "A1|device|A1"},
        {"first line skipped even when it is a device", QStringLiteral("A1 device usb:1\nB2 device usb:2\n"),
         "B2|device|B2"},
        {"CRLF and blank lines",
         QStringLiteral("List of devices attached\r\n\r\nA1 device usb:1\r\n\r\n\r\nB2 device usb:2\r\n"),
         "A1|device|A1;B2|device|B2"},
        {"every kind of line end",
         QStringLiteral("h\vA1 device usb:1\fB2 device usb:2\rC3 device usb:3") + QChar(0x85) + "D4 device usb:4" +
             QChar(0x2028) + "E5 device usb:5" + QChar(0x2029) + "F6 device usb:6",
         "A1|device|A1;B2|device|B2;C3|device|C3;D4|device|D4;E5|device|E5;F6|device|F6"},
        {"tabs and runs of blanks separate words",
         QStringLiteral("%1  A1\t\tdevice   usb:1  model:The_Phone \n").arg(kHeader), "A1|device|The Phone"},
        {"first model word wins", QStringLiteral("%1A1 device usb:1 model:One model:Two\n").arg(kHeader),
         "A1|device|One"},
        {"usb word must begin the word", QStringLiteral("%1A1 device xusb:1\n").arg(kHeader), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kept(c.output), c.devices) << c.what;
}

TEST(AdbDeviceList, ParsesTheDetailsOfOneLine)
{
    const auto device = AdbDevice::parse(QStringLiteral(" A1  device usb:1-1\tproduct:p  model:M_1 "));
    ASSERT_TRUE(device);
    EXPECT_EQ(device->details, QStringLiteral("usb:1-1 product:p model:M_1"));
    EXPECT_EQ(device->name, QStringLiteral("M 1"));
    EXPECT_FALSE(AdbDevice::parse(QStringLiteral("alone")));
    EXPECT_FALSE(AdbDevice::parse(QStringLiteral("   ")));

    const auto bare = AdbDevice::parse(QStringLiteral("A1 device"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->details, QString());
    EXPECT_EQ(bare->toMap().size(), 3u); // details are never sent
}
