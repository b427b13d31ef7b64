#pragma once

#include <QIcon>

namespace palimo::runner {

/// The status item's image: the application icon, or, without the artwork, the
/// "connected screen" glyph of the Material Icons font (the text "PLM" without
/// that font).
QIcon statusIcon();
/// The window's icon: the application icon at full size.
QIcon appIcon();

} // namespace palimo::runner
