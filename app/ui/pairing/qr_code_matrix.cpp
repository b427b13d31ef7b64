#include "qr_code_matrix.h"

#include <qrencode.h>

#include <memory>

namespace palimo::app {

QrCodeMatrix::QrCodeMatrix(int size, int version, std::vector<bool> dark)
    : _size(size), _version(version), _dark(std::move(dark))
{}

std::optional<QrCodeMatrix> QrCodeMatrix::encode(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // encodeData always uses byte mode (unlike encodeString, which may pick
    // numeric or alphanumeric segments); version 0 asks for the smallest one.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(utf8.size()), reinterpret_cast<const unsigned char *>(utf8.constData()), 0,
                          QR_ECLEVEL_L),
        &QRcode_free);
    if (!code)
        return std::nullopt;
    const int size = code->width;
    std::vector<bool> dark(static_cast<std::size_t>(size * size));
    for (int i = 0; i < size * size; ++i)
        dark[static_cast<std::size_t>(i)] = (code->data[i] & 1) != 0;
    return QrCodeMatrix(size, code->version, std::move(dark));
}

} // namespace palimo::app
