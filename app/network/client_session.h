#pragma once

#include "app/network/frame_buffer.h"

#include <QPointer>
#include <QSslSocket>
#include <QString>

#include <optional>

namespace palimo::app {

/// The state of one accepted connection, from its acceptance until its socket
/// is done. Main thread only.
struct ClientSession {
    explicit ClientSession(QSslSocket *s) : socket(s) {}

    QPointer<QSslSocket> socket;
    /// Received bytes not yet parsed, and the length of the frame being
    /// collected (`buffer.expectedLength()`, 0 while a prefix is awaited).
    FrameBuffer buffer;
    /// Packets published on the packet stream from this connection.
    int packetCount = 0;
    /// A hello was accepted.
    bool authenticated = false;
    /// A pairing was completed on this connection.
    bool pairedOnThisConnection = false;
    /// The credential a pairing recovery issued, sent in accept.
    std::optional<QString> recoveryCredential;

    /// A frame's handling is waiting (approval, secret store); nothing else of
    /// this connection is handled meanwhile.
    bool handling = false;
    /// The parser loop is running (guards against re-entry).
    bool parsing = false;
    /// The receiver has destroyed the connection; nothing more is read or handled.
    bool closing = false;
    /// The socket is done and the session has left the receiver.
    bool done = false;
};

} // namespace palimo::app
