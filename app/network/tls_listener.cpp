#include "tls_listener.h"

#include <QSslCipher>
#include <QTimer>

namespace palimo::app {

namespace {

// Every TLS connection opens with a handshake record.
constexpr char kHandshakeRecord = 0x16;

constexpr std::chrono::milliseconds kCloseGrace{1000};

// Marks a socket whose failure was reported, so it is reported only once.
constexpr const char *kFailedProperty = "palimoTlsStartFailed";

QString handshakeErrorText(const QSslSocket *socket, QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError)
        return QStringLiteral("The peer closed the connection during the TLS handshake");
    return QStringLiteral("TLS handshake failed: ") + socket->errorString();
}

// The TLS 1.2 suites offered: an ephemeral elliptic-curve key exchange, for
// forward secrecy, with an AEAD cipher. RSA key exchange, finite-field DHE and
// the CBC suites are left out. TLS 1.3 has suites of its own, which this list
// does not touch.
constexpr const char *kTls12Ciphers[] = {
    "ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-RSA-AES128-GCM-SHA256",   "ECDHE-ECDSA-AES256-GCM-SHA384",
    "ECDHE-RSA-AES256-GCM-SHA384",   "ECDHE-ECDSA-CHACHA20-POLY1305", "ECDHE-RSA-CHACHA20-POLY1305",
};

QList<QSslCipher> tls12Ciphers()
{
    QList<QSslCipher> ciphers;
    for (const char *name : kTls12Ciphers) {
        // A suite the TLS library lacks is left out rather than named to it.
        if (const QSslCipher cipher(QString::fromLatin1(name)); !cipher.isNull())
            ciphers.append(cipher);
    }
    return ciphers;
}

} // namespace

TlsListener::TlsListener(QSslConfiguration configuration, QObject *parent)
    : QTcpServer(parent), _configuration(std::move(configuration))
{
    _configuration.setCiphers(tls12Ciphers());
}

void TlsListener::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        Q_EMIT tlsStartFailed(QStringLiteral("Unable to take the connection: ") + socket->errorString());
        delete socket;
        return;
    }
    socket->setSslConfiguration(_configuration);

    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, socket] {
        _fail(socket, QStringLiteral("TLS handshake timed out after %1 s").arg(kHandshakeTimeout.count() / 1000.0));
    });
    timer->start(kHandshakeTimeout);

    connect(socket, &QSslSocket::encrypted, this, [this, socket, timer] {
        delete timer;
        socket->disconnect(this);
        Q_EMIT encryptedConnection(socket);
    });
    connect(socket, &QAbstractSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError error) { _fail(socket, handshakeErrorText(socket, error)); });
    connect(socket, &QSslSocket::sslErrors, this, [this, socket](const QList<QSslError> &errors) {
        QStringList texts;
        for (const QSslError &error : errors)
            texts << error.errorString();
        _fail(socket, QStringLiteral("TLS handshake failed: ") + texts.join(QStringLiteral("; ")));
    });
    // Look at the first byte before OpenSSL does, so that a peer speaking
    // something else is told apart from a broken handshake.
    connect(socket, &QIODevice::readyRead, this, [this, socket] { _startEncryption(socket); });
    if (socket->bytesAvailable() > 0)
        _startEncryption(socket);
}

void TlsListener::_startEncryption(QSslSocket *socket)
{
    if (socket->mode() != QSslSocket::UnencryptedMode)
        return;
    char first = 0;
    if (socket->peek(&first, 1) != 1)
        return;
    disconnect(socket, &QIODevice::readyRead, this, nullptr);
    if (first != kHandshakeRecord) {
        _fail(socket, QStringLiteral("The peer did not start a TLS handshake (plain data instead of TLS)"));
        return;
    }
    socket->startServerEncryption();
}

void TlsListener::_fail(QSslSocket *socket, const QString &reason)
{
    if (socket->property(kFailedProperty).toBool())
        return;
    socket->setProperty(kFailedProperty, true);
    socket->disconnect(this);
    Q_EMIT tlsStartFailed(reason);
    // The failure may come from inside the TLS library's own call (the start
    // of encryption), so the socket is closed on the next turn. A close, not
    // a cut: the alert written for the peer still goes out; a peer that does
    // not take it is cut off after a grace.
    QTimer::singleShot(0, socket, [socket] {
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kCloseGrace, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->disconnectFromHost();
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
    });
}

} // namespace palimo::app
