#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace palimo::app {

/// The PEM texts of a new identity, laid out exactly as they are stored.
struct IdentityPem {
    QString certificate; // base64 lines joined by CR LF
    QString privateKey;  // PKCS#8, base64 lines joined by LF
};

/// Makes an RSA 3072 key pair (exponent 65537), a PKCS#10 request as the
/// template and the self-signed X.509 v3 certificate for "Palimo-<receiverId>"
/// valid for 3650 days. Slow (seconds) and blocking: call it off the UI thread.
/// Thread-safe. Throws `IdentityError` when a crypto call fails, or when
/// `cancelled`, asked now and then during the key search, answers true.
IdentityPem generateIdentityPem(const QString &receiverId, const std::function<bool()> &cancelled = {});

/// The PEM text of `der` under `label`: begin line, LF, base64 lines of 64
/// characters joined by `lineSeparator`, LF, end line, nothing after it.
QString pemText(const QByteArray &der, const char *label, const char *lineSeparator);

/// The DER inside a PEM text: every "-----...-----" marker and all whitespace
/// removed, the rest strictly base64-decoded. Throws `IdentityError` when the
/// rest is not valid base64 or empty.
QByteArray derFromPem(const QString &pem);

/// SHA-256 of `der` as 64 lowercase hexadecimal digits.
QString sha256Hex(const QByteArray &der);

} // namespace palimo::app
