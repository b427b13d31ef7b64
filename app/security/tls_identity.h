#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>

namespace palimo::app {

/// The receiver's TLS identity: the server context it listens with, its
/// receiver id and the SHA-256 fingerprint of its certificate. Immutable once
/// made; copies share Qt's implicitly shared data.
class TlsIdentity {
public:
    TlsIdentity(QSslConfiguration securityContext, QString receiverId, QString fingerprint);

    /// Makes the identity from the stored texts: the DER is recovered from the
    /// certificate PEM, the context holds the certificate and the key.
    /// Throws `IdentityError` when the PEM body is not base64 or the context
    /// refuses the certificate or the key.
    static TlsIdentity fromPem(const QString &receiverId, const QString &certificatePem, const QString &privateKeyPem);

    /// Server context for `QSslServer`: certificate and key, TLS 1.2 or later,
    /// ALPN "plm/3" only, no trusted roots, no client certificates asked for.
    const QSslConfiguration &securityContext() const { return _securityContext; }
    const QString &receiverId() const { return _receiverId; }
    /// 64 lowercase hexadecimal digits.
    const QString &fingerprint() const { return _fingerprint; }

private:
    QSslConfiguration _securityContext;
    QString _receiverId;
    QString _fingerprint;
};

} // namespace palimo::app
