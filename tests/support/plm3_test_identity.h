#pragma once

#include <QString>

namespace palimo::test {

/// A self-signed RSA certificate and its PKCS#8 key as PEM texts, for tests
/// only: 2048-bit, so that tests do not wait for a 3072-bit key.
struct TestIdentityPem {
    QString certificate;
    QString privateKey;
};

/// The test identity for `commonName` (with the receiver's alternative name
/// "Palimo.local"), made once per process and name.
const TestIdentityPem &testIdentityPem(const QString &commonName = QStringLiteral("Palimo-test"));

} // namespace palimo::test
