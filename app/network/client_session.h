#pragma once

#include "app/network/frame_buffer.h"

#include <QPointer>
#include <QSslSocket>
#include <QString>

#include <memory>
#include <optional>

namespace palimo::app {

class ConnectionHandshake;

/// The state of one accepted connection, from its acceptance until its socket
/// is done: what was received, where its handshake stands, what it was
/// granted. Owned by the receiver; main thread only.
struct ClientSession {
    enum class State {
        /// Accepted, no hello yet; the phone may pair first.
        awaitingHello,
        /// A pairing was completed on this connection; its hello must carry
        /// the credential that pairing stored.
        pairedOnThisConnection,
        /// A handshake step waits (the user's approval, the secret store);
        /// bytes are buffered and no further frame is handled meanwhile.
        handling,
        /// A hello was accepted; media flows.
        authenticated,
        /// The receiver has destroyed the connection; nothing more is read.
        closing,
        /// The socket is done and the session has left the receiver.
        closed,
    };

    explicit ClientSession(QSslSocket *s);
    ~ClientSession();

    bool isEnded() const { return state == State::closing || state == State::closed; }
    /// The states in which bytes that arrive are cut into frames and read.
    bool readsFrames() const
    {
        return state == State::awaitingHello || state == State::pairedOnThisConnection || state == State::authenticated;
    }

    QPointer<QSslSocket> socket;
    State state = State::awaitingHello;
    /// Received bytes not yet parsed, and the length of the frame being
    /// collected (`buffer.expectedLength()`, 0 while a prefix is awaited).
    FrameBuffer buffer;
    /// A complete frame has been cut out of the stream: the phone is past
    /// the receiver's first-packet deadline.
    bool firstFrameReceived = false;
    /// Packets published on the packet stream from this connection.
    int packetCount = 0;
    bool videoSeen = false;   // an h264Config or h264AccessUnit was published
    bool pictureSeen = false; // an h264AccessUnit was published
    /// The capability bits accepted with the hello; 0 before.
    int capabilities = 0;
    /// The credential a pairing recovery issued, sent in accept.
    std::optional<QString> recoveryCredential;
    /// The phone closed its TLS stream in order (close_notify) rather than
    /// cutting the connection off.
    bool closedInOrder = false;
    std::unique_ptr<ConnectionHandshake> handshake;
};

} // namespace palimo::app
