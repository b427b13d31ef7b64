#pragma once

class QAbstractButton;
class QMenu;
class QWidget;

namespace palimo::app {

/// Installs, once per process, the accessibility interfaces of the painted
/// components, which Qt's bridge then puts on the AT-SPI bus: an icon glyph
/// (`PlmIcon`, or a widget marked by `hideFromAccessibility`) is invisible to
/// assistive tools and has no name; a status pill is static text named by its
/// label; a button that opens a popup menu (`exposePopupMenu`) is a menu
/// button whose child, while the menu is open, is that menu with its entries.
void installPlmAccessibility();

/// Marks a widget that only draws an icon glyph as text (a ligature such as
/// "usb"): assistive tools do not see it.
void hideFromAccessibility(QWidget *widget);

/// Keeps the button's accessible name equal to its tooltip as the tooltip
/// changes (for icon buttons, whose text is a glyph's ligature).
void nameFollowsTooltip(QAbstractButton *button);

/// Makes `menu` reachable from `button` while it is open (a popup window is
/// not among the application's top-level accessible objects).
void exposePopupMenu(QAbstractButton *button, QMenu *menu);

} // namespace palimo::app
