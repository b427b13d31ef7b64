#include "plm3_blocking_sender.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace palimo::test {

struct Plm3BlockingSender::Impl {
    SSL_CTX *context = nullptr;
    SSL *ssl = nullptr;
    int fd = -1;
};

Plm3BlockingSender::Plm3BlockingSender() : _impl(std::make_unique<Impl>()) {}

Plm3BlockingSender::~Plm3BlockingSender()
{
    close();
}

bool Plm3BlockingSender::connect(std::uint16_t port)
{
    _impl->fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(_impl->fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        _error = "connect failed";
        return false;
    }
    _impl->context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(_impl->context, TLS1_2_VERSION);
    SSL_CTX_set_verify(_impl->context, SSL_VERIFY_NONE, nullptr);
    static const unsigned char alpn[] = {5, 'p', 'l', 'm', '/', '3'};
    SSL_CTX_set_alpn_protos(_impl->context, alpn, sizeof alpn);
    _impl->ssl = SSL_new(_impl->context);
    SSL_set_fd(_impl->ssl, _impl->fd);
    if (SSL_connect(_impl->ssl) != 1) {
        char text[256];
        ERR_error_string_n(ERR_get_error(), text, sizeof text);
        _error = text;
        return false;
    }
    return true;
}

bool Plm3BlockingSender::writeAll(const char *data, std::size_t size)
{
    while (size > 0) {
        const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
        const int written = SSL_write(_impl->ssl, data, chunk);
        if (written <= 0) {
            _error = "write failed";
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool Plm3BlockingSender::writeRawToTcp(const QByteArray &bytes)
{
    return ::send(_impl->fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

bool Plm3BlockingSender::_readExactly(char *data, std::size_t size)
{
    while (size > 0) {
        const int read = SSL_read(_impl->ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
        if (read <= 0) {
            _error = "read failed";
            return false;
        }
        data += read;
        size -= static_cast<std::size_t>(read);
    }
    return true;
}

std::optional<QByteArray> Plm3BlockingSender::readFrame()
{
    unsigned char prefix[4];
    if (!_readExactly(reinterpret_cast<char *>(prefix), 4))
        return std::nullopt;
    const std::uint32_t length = (std::uint32_t{prefix[0]} << 24) | (std::uint32_t{prefix[1]} << 16) |
                                 (std::uint32_t{prefix[2]} << 8) | prefix[3];
    if (length > (16u << 20))
        return std::nullopt;
    QByteArray packet(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (!_readExactly(packet.data(), length))
        return std::nullopt;
    return packet;
}

void Plm3BlockingSender::close()
{
    if (_impl->ssl) {
        SSL_shutdown(_impl->ssl);
        SSL_free(_impl->ssl);
        _impl->ssl = nullptr;
    }
    if (_impl->context) {
        SSL_CTX_free(_impl->context);
        _impl->context = nullptr;
    }
    if (_impl->fd >= 0) {
        ::close(_impl->fd);
        _impl->fd = -1;
    }
}

} // namespace palimo::test
