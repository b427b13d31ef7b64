#include "usb_pairing_uri.h"

#include <QUrl>

#include <chrono>
#include <stdexcept>

namespace palimo::app {

namespace {

constexpr auto kMinimumTokenLife = std::chrono::seconds(30);

QString queryComponent(const QString &text)
{
    // Letters, digits and "-._~" stay; a space becomes "+"; all else is
    // percent-encoded UTF-8 with upper-case digits (so never an apostrophe).
    QByteArray encoded = QUrl::toPercentEncoding(text);
    encoded.replace("%20", "+");
    return QString::fromLatin1(encoded);
}

} // namespace

QString usbPairingUri(SecurePairingManager &pairing)
{
    if (!pairing.expiresAt() || !pairing.identity() || !pairing.pairingToken())
        throw std::logic_error("The pairing manager is not initialized");
    if (pairing.now() > *pairing.expiresAt() - kMinimumTokenLife)
        pairing.rotatePairingQr();
    const TlsIdentity &identity = *pairing.identity();
    return QStringLiteral("plm://usb?v=3&id=") + queryComponent(identity.receiverId()) + QStringLiteral("&fp=") +
           queryComponent(identity.fingerprint()) + QStringLiteral("&token=") +
           queryComponent(*pairing.pairingToken()) + QStringLiteral("&port=") + QString::number(kUsbPhonePort);
}

} // namespace palimo::app
