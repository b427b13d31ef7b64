#include "secure_random.h"

#include "identity_error.h"

#include <QtEndian>

#include <openssl/rand.h>

#include <limits>

namespace palimo::app {

namespace {
constexpr const char *kReceiverIdAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
constexpr std::uint32_t kReceiverIdAlphabetSize = 57;
constexpr int kReceiverIdLength = 24;
constexpr int kTokenByteCount = 32;
} // namespace

QByteArray secureRandomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        throw IdentityError("The secure random generator failed");
    return bytes;
}

std::uint32_t secureRandomBelow(std::uint32_t bound)
{
    if (bound == 0 || bound > (std::uint32_t{1} << 31))
        throw IdentityError("Random bound out of range");
    // Rejection sampling keeps every value equally likely: draw from the
    // largest multiple of `bound` that fits in 32 bits.
    const std::uint64_t range = std::uint64_t{1} << 32;
    const std::uint64_t limit = range - range % bound;
    for (;;) {
        const QByteArray raw = secureRandomBytes(4);
        const auto value = qFromBigEndian<std::uint32_t>(raw.constData());
        if (value < limit)
            return value % bound;
    }
}

QString secureRandomToken()
{
    return QString::fromLatin1(
        secureRandomBytes(kTokenByteCount).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString secureRandomReceiverId()
{
    QString text;
    text.reserve(kReceiverIdLength);
    for (int i = 0; i < kReceiverIdLength; ++i)
        text += QLatin1Char(kReceiverIdAlphabet[secureRandomBelow(kReceiverIdAlphabetSize)]);
    return text;
}

} // namespace palimo::app
