#include "tls_identity.h"

#include "certificate_factory.h"
#include "identity_error.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace palimo::app {

namespace {

// The context would refuse a key that does not belong to the certificate only
// when the first phone connects; find that out while the identity is made.
bool keyMatchesCertificate(const QByteArray &certificateDer, const QByteArray &keyPem)
{
    const auto *derBytes = reinterpret_cast<const unsigned char *>(certificateDer.constData());
    X509 *certificate = d2i_X509(nullptr, &derBytes, static_cast<long>(certificateDer.size()));
    BIO *bio = BIO_new_mem_buf(keyPem.constData(), static_cast<int>(keyPem.size()));
    EVP_PKEY *key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    const bool matches = certificate && key && X509_check_private_key(certificate, key) == 1;
    EVP_PKEY_free(key);
    BIO_free(bio);
    X509_free(certificate);
    return matches;
}

} // namespace

TlsIdentity::TlsIdentity(QSslConfiguration securityContext, QString receiverId, QString fingerprint)
    : _securityContext(std::move(securityContext)), _receiverId(std::move(receiverId)),
      _fingerprint(std::move(fingerprint))
{}

TlsIdentity TlsIdentity::fromPem(const QString &receiverId, const QString &certificatePem, const QString &privateKeyPem)
{
    const QByteArray der = derFromPem(certificatePem);

    const QByteArray certificateBytes = certificatePem.toUtf8();
    const QByteArray keyBytes = privateKeyPem.toUtf8();
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certificateBytes, QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull())
        throw IdentityError("The TLS context refused the stored certificate");
    const QSslKey key(keyBytes, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    if (key.isNull())
        throw IdentityError("The TLS context refused the stored private key");
    if (!keyMatchesCertificate(chain.first().toDer(), keyBytes))
        throw IdentityError("The stored private key does not belong to the stored certificate");

    QSslConfiguration context = QSslConfiguration::defaultConfiguration();
    context.setCaCertificates({});
    context.setLocalCertificateChain(chain);
    context.setPrivateKey(key);
    context.setProtocol(QSsl::TlsV1_2OrLater);
    context.setPeerVerifyMode(QSslSocket::VerifyNone);
    context.setAllowedNextProtocols({QByteArrayLiteral("plm/3")});

    return TlsIdentity(std::move(context), receiverId, sha256Hex(der));
}

} // namespace palimo::app
