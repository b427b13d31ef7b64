#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace palimo::app {

/// `count` bytes from OpenSSL's secure generator (RAND_bytes). Throws
/// `IdentityError` when the generator fails.
QByteArray secureRandomBytes(int count);

/// A uniform integer from 0 to `bound` - 1 (bound from 1 to 2^31).
std::uint32_t secureRandomBelow(std::uint32_t bound);

/// A pairing token or credential: 32 random bytes as URL-safe base64 without
/// padding (43 characters).
QString secureRandomToken();

/// A new receiver id: 24 characters, each drawn uniformly from the 57 letters
/// and digits without I, O, l, 0 and 1.
QString secureRandomReceiverId();

} // namespace palimo::app
