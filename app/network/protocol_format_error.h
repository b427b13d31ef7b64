#pragma once

#include <QString>

#include <stdexcept>

namespace palimo::app {

/// A fault in the PLM3 byte stream or in one of its payloads. Carries the one
/// message text that the receiver reports when it drops the connection.
class ProtocolFormatError : public std::runtime_error {
public:
    explicit ProtocolFormatError(const QString &message) : std::runtime_error(message.toStdString()) {}

    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace palimo::app
