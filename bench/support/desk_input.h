#pragma once

#include <QPoint>

namespace palimo::bench {

/// Real input on the X display through the XTEST extension, as a user's
/// pointer and keyboard give it; false when the display or the extension is
/// missing.
bool movePointer(const QPoint &rootPosition);
bool clickAt(const QPoint &rootPosition);
bool pressKeyAt(const QPoint &rootPosition, unsigned long keysym);

inline constexpr unsigned long kSpaceKeysym = 0x20; // XK_space

} // namespace palimo::bench
