#pragma once

#include <QCoro/QCoroTask>
#include <QSslSocket>

namespace palimo::app {

/// Completes once everything written to `socket` has been handed to the
/// system (plain and encrypted write buffers empty). Throws std::runtime_error
/// when the socket closes or goes away first.
QCoro::Task<> flushSocket(QSslSocket *socket);

} // namespace palimo::app
