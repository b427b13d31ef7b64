#pragma once

#include "app/ui/theme/plm_theme.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace palimo::app::kit {

// The widget kit every screen builds from: the signal colours and the theme's
// roles under short names, and the icons, buttons and texts made to the theme.
using plm_colors::kAmber;
using plm_colors::kGrey;
using plm_colors::kRose;
using plm_colors::kSky;
using plm_colors::kTeal;
using plm_colors::kViolet;
inline QColor onSurface()
{
    return PlmTheme::dark().onSurface;
}
inline QColor raisedSurface()
{
    return PlmTheme::dark().raisedSurface;
}
inline QColor hairline()
{
    return PlmTheme::dark().hairline;
}

/// A Material Icons glyph by its ligature name ("usb", "devices", ...).
QWidget *icon(const QString &ligature, int size, const QColor &color, QWidget *parent = nullptr);
/// Space, Return and keypad Enter press `button` while it holds the focus, as
/// everywhere on the desktop; it is never a default button, so an Enter meant
/// for something else never presses it. Every button of the kit is made so.
void pressedByKeys(QAbstractButton *button);
QPushButton *filledButton(const QString &text, const QString &iconLigature = {}, QWidget *parent = nullptr);
QPushButton *outlinedButton(const QString &text, const QString &iconLigature = {}, QWidget *parent = nullptr);
QPushButton *textButton(const QString &text, QWidget *parent = nullptr);
/// Changes the text of a filled, outlined or text button.
void setButtonLabel(QPushButton *button, const QString &text);
/// A round icon button (48 x 48) showing a glyph.
QPushButton *iconButton(const QString &ligature, const QString &tooltip, QWidget *parent = nullptr);
void setIconButtonGlyph(QPushButton *button, const QString &ligature, const QColor &color);
/// The style of a round icon button whose glyph is drawn in `color`.
QString iconButtonStyle(const QColor &color);
QLabel *text(const QString &value, int pointSize, bool bold, const QColor &color, QWidget *parent = nullptr);
/// One line of text that is cut with an ellipsis to the width it is given,
/// with the whole text in its tooltip while it is cut.
QLabel *elidedText(const QString &value, int pointSize, bool bold, const QColor &color, QWidget *parent = nullptr);
/// A centred text that wraps at the width it is given; given the room, it
/// asks for its one line, up to `widest`.
QLabel *wrappedText(const QString &value, int pointSize, bool bold, const QColor &color, QWidget *parent = nullptr,
                    int widest = QWIDGETSIZE_MAX);
/// The `color: …;` style of a label's text.
QString textColour(const QColor &color);

/// A listed thing (a device in a dialog), or a value to read (an address).
enum class TileKind { Listed, Value };
/// A rounded, bordered box named `objectName`, to lay a row into.
QFrame *tile(const QString &objectName, TileKind kind, QWidget *parent);

} // namespace palimo::app::kit
