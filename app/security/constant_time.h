#pragma once

#include <QString>

namespace palimo::app {

/// Compares the UTF-8 bytes of both texts without stopping early, so the time
/// taken does not tell how much of a secret matched. Two empty texts are
/// equal; an empty and a non-empty one are not.
bool constantTimeEquals(const QString &a, const QString &b);

} // namespace palimo::app
