#include "secure_random.h"

#include "identity_error.h"

#include <openssl/rand.h>

#include <limits>

namespace palimo::app {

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
        QByteArray raw = secureRandomBytes(4);
        std::uint32_t value = 0;
        for (char c : raw)
            value = (value << 8) | static_cast<std::uint8_t>(c);
        if (value < limit)
            return value % bound;
    }
}

} // namespace palimo::app
