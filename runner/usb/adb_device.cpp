#include "adb_device.h"

#include <QStringList>

namespace palimo::runner {

namespace {

bool isLineEnd(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// "\r\n" ends one line; the empty piece between them is dropped like any
// empty line.
QStringList nonEmptyLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineEnd(text[i]))
            continue;
        if (i > start)
            lines << text.mid(start, i - start);
        start = i + 1;
    }
    return lines;
}

QStringList words(const QString &line)
{
    QStringList result;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        const bool space = i == line.size() || line[i].isSpace();
        if (space && start >= 0) {
            result << line.mid(start, i - start);
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return result;
}

bool attachedByUsb(const AdbDevice &device)
{
    if (device.serial.startsWith(QLatin1String("emulator-")) || device.serial.contains(QLatin1Char(':')))
        return false;
    const QStringList details = device.details.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : details) {
        if (word.startsWith(QLatin1String("usb:")))
            return true;
    }
    return false;
}

} // namespace

std::optional<AdbDevice> AdbDevice::parse(const QString &line)
{
    const QStringList parts = words(line);
    if (parts.size() < 2)
        return std::nullopt;
    AdbDevice device{parts[0], parts[1], parts[0], parts.mid(2).join(QLatin1Char(' '))};
    for (qsizetype i = 2; i < parts.size(); ++i) {
        if (parts[i].startsWith(QLatin1String("model:"))) {
            device.name = parts[i].mid(6).replace(QLatin1Char('_'), QLatin1Char(' '));
            break;
        }
    }
    return device;
}

QList<AdbDevice> AdbDevice::parseList(const QString &output)
{
    const QStringList lines = nonEmptyLines(output);
    QList<AdbDevice> devices;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto device = parse(lines[i]);
        if (device && attachedByUsb(*device))
            devices << *device;
    }
    return devices;
}

engine::ValueMap AdbDevice::toMap() const
{
    return {{"serial", serial.toStdString()}, {"state", state.toStdString()}, {"name", name.toStdString()}};
}

} // namespace palimo::runner
