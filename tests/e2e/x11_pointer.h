#pragma once

#include <QPoint>

namespace palimo::test {

/// Clicks the left button at `rootPosition` of the X display through the
/// XTEST extension: real pointer events that reach whichever program's window
/// lies there. False when the display or the extension is missing.
bool clickOnDisplay(const QPoint &rootPosition);

/// Presses and releases the key of X keysym `keysym` with the pointer at
/// `rootPosition`, where the window that takes the keys lies.
bool pressKeyOnDisplay(const QPoint &rootPosition, unsigned long keysym);

} // namespace palimo::test
