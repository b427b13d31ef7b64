#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace palimo::app {

/// The modules of one QR symbol: the text as UTF-8 in byte mode, error
/// correction level L, the smallest version that holds it.
class QrCodeMatrix {
public:
    /// None when the text cannot be encoded (too long for any version).
    static std::optional<QrCodeMatrix> encode(const QString &text);

    /// Modules per side, without a quiet zone.
    int size() const { return _size; }
    int version() const { return _version; }
    bool isDark(int x, int y) const { return _dark[static_cast<std::size_t>(y * _size + x)]; }

private:
    QrCodeMatrix(int size, int version, std::vector<bool> dark);

    int _size;
    int _version;
    std::vector<bool> _dark;
};

} // namespace palimo::app
