#pragma once

#include <QStringList>

class QWidget;

namespace palimo::test {

/// The shown icon buttons under `root` (push buttons that carry a "plmIcon"
/// glyph name) whose glyph is not drawn whole inside the button, each as
/// "glyph: what is wrong". Empty when every glyph is whole.
QStringList iconButtonsWithCutGlyphs(QWidget &root);

/// How many shown icon buttons `root` holds.
int shownIconButtons(QWidget &root);

} // namespace palimo::test
