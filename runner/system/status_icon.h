#pragma once

#include <QIcon>

namespace palimo::runner {

/// The tray item's picture: the "connected screen" glyph of the Material
/// Icons font, or the text "PLM" when that font is not installed.
QIcon statusIcon();

} // namespace palimo::runner
