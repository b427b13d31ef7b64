#pragma once

#include <QCoro/QCoroTask>
#include <QSslSocket>

#include <chrono>

namespace palimo::app {

/// Completes once everything written to `socket` has been handed to the
/// system (plain and encrypted write buffers empty). Throws std::runtime_error
/// when the socket closes or goes away first, or when `timeout` passes first
/// (a peer that stops reading); the socket is left as it is then.
QCoro::Task<> flushSocket(QSslSocket *socket, std::chrono::milliseconds timeout);

/// Closes `socket` (what is buffered is sent first) and completes once it is
/// unconnected or gone; after `timeout` the connection is cut off.
QCoro::Task<> closeSocket(QSslSocket *socket, std::chrono::milliseconds timeout);

} // namespace palimo::app
