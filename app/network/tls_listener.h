#pragma once

#include <QSslConfiguration>
#include <QSslSocket>
#include <QString>
#include <QTcpServer>

#include <chrono>

namespace palimo::app {

/// A TCP server that starts TLS on every connection it accepts. Connections
/// whose handshake completes come out of `encryptedConnection`; every other
/// start is dropped and reported once through `tlsStartFailed` with what
/// happened: the peer sent no TLS handshake, the handshake timed out, the peer
/// went away, or the TLS library's own reason. Main thread only.
class TlsListener : public QTcpServer {
    Q_OBJECT

public:
    /// How long a peer has from its connection to the end of its handshake.
    static constexpr std::chrono::milliseconds kHandshakeTimeout{5000};

    /// `configuration` is the server context every connection gets, with its
    /// TLS 1.2 suites narrowed to forward-secret AEAD ones.
    explicit TlsListener(QSslConfiguration configuration, QObject *parent = nullptr);

Q_SIGNALS:
    /// A connection whose TLS session is up. The socket is a child of the
    /// listener; the receiver of the signal takes it over.
    void encryptedConnection(QSslSocket *socket);
    void tlsStartFailed(const QString &reason);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void _startEncryption(QSslSocket *socket);
    void _fail(QSslSocket *socket, const QString &reason);

    QSslConfiguration _configuration;
};

} // namespace palimo::app
