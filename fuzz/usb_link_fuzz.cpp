// The checks "startUsb" makes before a serial and a pairing link reach adb and
// the phone's shell.
#include "runner/usb/usb_link_check.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace palimo::runner;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (isValidSerial(text)) {
        for (const QChar c : text) {
            if (c.unicode() > 0x7F || c.isSpace())
                std::abort();
        }
    }
    // The link travels inside apostrophes in a shell command on the phone: an
    // accepted link never carries one, and it names the pairing link's
    // scheme and host.
    if (isValidUsbPairingLink(text)) {
        const QUrl url(text, QUrl::StrictMode);
        if (text.contains(QLatin1Char('\'')) || !url.isValid() || url.scheme() != QLatin1String("plm") ||
            url.host() != QLatin1String("usb"))
            std::abort();
    }
    return 0;
}
