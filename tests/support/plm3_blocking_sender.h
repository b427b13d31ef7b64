#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace palimo::test {

/// A blocking TLS client (OpenSSL, ALPN "plm/3", no certificate check) for a
/// worker thread: it pushes a PLM3 byte stream as fast as the receiver takes
/// it. Never use it on the Qt main thread while the receiver runs there.
class Plm3BlockingSender {
public:
    Plm3BlockingSender();
    ~Plm3BlockingSender();
    Plm3BlockingSender(const Plm3BlockingSender &) = delete;
    Plm3BlockingSender &operator=(const Plm3BlockingSender &) = delete;

    /// Connects to 127.0.0.1:port and completes the handshake; false on failure.
    bool connect(std::uint16_t port);
    /// Writes everything; false when the connection fails.
    bool writeAll(const char *data, std::size_t size);
    bool writeAll(const QByteArray &bytes)
    {
        return writeAll(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    /// Writes bytes on the TCP connection under the TLS session, which the
    /// receiver can only take as a broken TLS stream.
    bool writeRawToTcp(const QByteArray &bytes);
    /// Reads one frame's packet (header and payload); none on failure.
    std::optional<QByteArray> readFrame();
    void close();
    std::string lastError() const { return _error; }

private:
    bool _readExactly(char *data, std::size_t size);

    struct Impl;
    std::unique_ptr<Impl> _impl;
    std::string _error;
};

} // namespace palimo::test
