#include "constant_time.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>

namespace palimo::app {

bool constantTimeEquals(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    if (x.isEmpty() && y.isEmpty())
        return true;
    if (x.isEmpty() || y.isEmpty())
        return false;
    const auto lengthX = static_cast<std::size_t>(x.size());
    const auto lengthY = static_cast<std::size_t>(y.size());
    std::size_t acc = lengthX ^ lengthY;
    const std::size_t length = std::max(lengthX, lengthY);
    for (std::size_t i = 0; i < length; ++i)
        acc |=
            static_cast<std::uint8_t>(x[static_cast<qsizetype>(i % lengthX)] ^ y[static_cast<qsizetype>(i % lengthY)]);
    return acc == 0;
}

} // namespace palimo::app
