#include "socket_flush.h"

#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace palimo::app {

namespace {

bool isFlushed(const QSslSocket *socket)
{
    return socket->bytesToWrite() == 0 && socket->encryptedBytesToWrite() == 0;
}

bool isGone(const QSslSocket *socket)
{
    return !socket || socket->state() != QAbstractSocket::ConnectedState;
}

bool isClosed(const QSslSocket *socket)
{
    return !socket || socket->state() == QAbstractSocket::UnconnectedState;
}

/// Waits until `done(socket)` holds, re-checking whenever the socket writes,
/// changes state, fails or is destroyed. Copyable, as QCoro takes awaiters by
/// value; the copies share one state.
class SocketAwaiter {
public:
    using Predicate = bool (*)(const QSslSocket *);

    SocketAwaiter(QSslSocket *socket, Predicate done, std::chrono::milliseconds timeout = {})
        : _state(std::make_shared<State>())
    {
        _state->socket = socket;
        _state->done = done;
        _state->timeout = timeout;
    }

    bool await_ready() const { return _state->ready(); }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        _state->waiter = waiter;
        QSslSocket *socket = _state->socket;
        auto check = [state = _state] { state->check(); };
        auto &connections = _state->connections;
        connections.push_back(QObject::connect(socket, &QIODevice::bytesWritten, socket, check));
        connections.push_back(QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, check));
        connections.push_back(QObject::connect(socket, &QAbstractSocket::stateChanged, socket, check));
        connections.push_back(QObject::connect(socket, &QAbstractSocket::disconnected, socket, check));
        connections.push_back(QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, check));
        connections.push_back(QObject::connect(socket, &QObject::destroyed, socket, [state = _state] {
            state->socket = nullptr;
            state->resume();
        }));
        if (_state->timeout.count() > 0) {
            _state->timer = std::make_unique<QTimer>();
            _state->timer->setSingleShot(true);
            QObject::connect(_state->timer.get(), &QTimer::timeout, [state = _state] {
                state->timedOut = true;
                state->resume();
            });
            _state->timer->start(_state->timeout);
        }
    }

    /// Whether the condition held (false after the time-out or when the socket went away).
    bool await_resume() const { return !_state->timedOut && _state->socket && _state->done(_state->socket); }

private:
    struct State {
        QPointer<QSslSocket> socket;
        Predicate done = nullptr;
        std::chrono::milliseconds timeout{};
        std::coroutine_handle<> waiter;
        std::vector<QMetaObject::Connection> connections;
        std::unique_ptr<QTimer> timer;
        bool timedOut = false;

        bool ready() const { return !socket || done(socket) || socket->state() == QAbstractSocket::UnconnectedState; }

        void check()
        {
            if (ready())
                resume();
        }

        void resume()
        {
            if (!waiter)
                return;
            for (const auto &connection : connections)
                QObject::disconnect(connection);
            connections.clear();
            if (timer)
                timer->stop();
            std::exchange(waiter, nullptr).resume();
        }
    };
    std::shared_ptr<State> _state;
};

} // namespace

QCoro::Task<> flushSocket(QSslSocket *socket, std::chrono::milliseconds timeout)
{
    QPointer<QSslSocket> guard(socket);
    if (isGone(guard))
        throw std::runtime_error("The connection is closed");
    guard->flush();
    const bool flushed = co_await SocketAwaiter(guard, isFlushed, timeout);
    if (!flushed && !isGone(guard))
        throw std::runtime_error("The phone did not take the data within " + std::to_string(timeout.count()) + " ms");
    if (isGone(guard) || !isFlushed(guard))
        throw std::runtime_error("The connection closed before the data was sent");
}

QCoro::Task<> closeSocket(QSslSocket *socket, std::chrono::milliseconds timeout)
{
    QPointer<QSslSocket> guard(socket);
    if (isClosed(guard))
        co_return;
    guard->disconnectFromHost();
    const bool closed = co_await SocketAwaiter(guard, isClosed, timeout);
    if (!closed && guard)
        guard->abort();
}

} // namespace palimo::app
