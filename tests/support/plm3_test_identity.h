#pragma once

#include <QString>

namespace palimo::test {

/// A self-signed RSA certificate and its PKCS#8 key as PEM texts, made once per
/// process (2048-bit, so that tests do not wait for a 3072-bit key).
struct TestIdentityPem {
    QString certificate;
    QString privateKey;
};

const TestIdentityPem &testIdentityPem();

} // namespace palimo::test
