#pragma once

#include <QPoint>

namespace palimo::test {

/// Clicks the left button at `rootPosition` of the X display through the
/// XTEST extension: real pointer events that reach whichever program's window
/// lies there. False when the display or the extension is missing.
bool clickOnDisplay(const QPoint &rootPosition);

} // namespace palimo::test
