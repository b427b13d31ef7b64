#pragma once

#include <QByteArray>

#include <cstdint>

namespace palimo::app {

/// `count` bytes from OpenSSL's secure generator (RAND_bytes). Throws
/// `IdentityError` when the generator fails.
QByteArray secureRandomBytes(int count);

/// A uniform integer from 0 to `bound` - 1 (bound from 1 to 2^31).
std::uint32_t secureRandomBelow(std::uint32_t bound);

} // namespace palimo::app
