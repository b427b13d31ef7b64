#include "socket_flush.h"

#include <QPointer>

#include <coroutine>
#include <memory>
#include <stdexcept>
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

/// Copyable (QCoro takes awaiters by value); the copies share one state.
class FlushAwaiter {
public:
    explicit FlushAwaiter(QSslSocket *socket) : _state(std::make_shared<State>())
    {
        _state->socket = socket;
    }

    bool await_ready()
    {
        if (isGone(_state->socket))
            return true;
        _state->socket->flush();
        return isFlushed(_state->socket);
    }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        _state->waiter = waiter;
        QSslSocket *socket = _state->socket;
        auto check = [state = _state] { state->check(); };
        auto &connections = _state->connections;
        connections.push_back(QObject::connect(socket, &QIODevice::bytesWritten, socket, check));
        connections.push_back(QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, check));
        connections.push_back(QObject::connect(socket, &QAbstractSocket::disconnected, socket, check));
        connections.push_back(QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, check));
        connections.push_back(QObject::connect(socket, &QObject::destroyed, socket, [state = _state] {
            state->socket = nullptr;
            state->resume();
        }));
    }

    void await_resume()
    {
        if (isGone(_state->socket))
            throw std::runtime_error("The connection closed before the data was sent");
    }

private:
    struct State {
        QPointer<QSslSocket> socket;
        std::coroutine_handle<> waiter;
        std::vector<QMetaObject::Connection> connections;

        void check()
        {
            if (isGone(socket) || isFlushed(socket))
                resume();
        }

        void resume()
        {
            if (!waiter)
                return;
            for (const auto &connection : connections)
                QObject::disconnect(connection);
            connections.clear();
            std::exchange(waiter, nullptr).resume();
        }
    };
    std::shared_ptr<State> _state;
};

} // namespace

QCoro::Task<> flushSocket(QSslSocket *socket)
{
    co_await FlushAwaiter(socket);
}

} // namespace palimo::app
