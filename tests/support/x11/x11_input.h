#pragma once

#include <QPoint>

namespace palimo::test {

// Real input on the X display through the XTEST extension, as a user's
// pointer and keyboard give it: the events reach whichever program's window
// lies at the root position. Each is false when the display or the extension
// is missing.

/// Moves the pointer to `rootPosition`.
bool movePointerOnDisplay(const QPoint &rootPosition);

/// Clicks the left button at `rootPosition`.
bool clickOnDisplay(const QPoint &rootPosition);

/// Presses and releases the key of X keysym `keysym` with the pointer at
/// `rootPosition`, where the window that takes the keys lies.
bool pressKeyOnDisplay(const QPoint &rootPosition, unsigned long keysym);

inline constexpr unsigned long kSpaceKeysym = 0x20;   // XK_space
inline constexpr unsigned long kShiftKeysym = 0xFFE1; // XK_Shift_L: moves the pointer, changes nothing

} // namespace palimo::test
