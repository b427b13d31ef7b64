#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace palimo::app {

/// The receiver's one theme: the colour roles every screen draws with and the
/// look of the standard controls. Built anew each time the shell is built.
struct PlmTheme {
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor tertiary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor background;
    QColor raisedSurface;
    QColor hairline;

    static PlmTheme dark();

    /// Palette and control styles (buttons, inputs, sliders, menus, tooltips,
    /// dividers) for `root` and everything inside it.
    void applyTo(QWidget &root) const;
    /// The style sheet `applyTo` installs.
    QString styleSheet() const;
};

/// The receiver's colours: every screen takes its colours from here or from
/// the roles of `PlmTheme`, which are built from them.
namespace plm_colors {

// Colours that signal a state.
inline const QColor kTeal = QColor::fromRgba(0xFF2DD4BF);
inline const QColor kAmber = QColor::fromRgba(0xFFFBBF24);
inline const QColor kRose = QColor::fromRgba(0xFFFB7185);
inline const QColor kSky = QColor::fromRgba(0xFF38BDF8);
inline const QColor kViolet = QColor::fromRgba(0xFF8B5CF6);
inline const QColor kBlue = QColor::fromRgba(0xFF2563EB);
inline const QColor kGrey = QColor::fromRgba(0xFF9CA8BC);
/// A filled violet button under the pointer.
inline const QColor kVioletHover = QColor::fromRgba(0xFF9B72F8);
/// Around the video and in the QR code's modules; white is the code's tile
/// and the glyphs drawn on a colour.
inline const QColor kBlack = QColor::fromRgba(0xFF000000);
inline const QColor kWhite = QColor::fromRgba(0xFFFFFFFF);

/// `color` with its alpha (0 to 255) replaced.
inline QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

// Tints laid over the dark surfaces.
/// The barrier of an open dialog.
inline const QColor kScrim = withAlpha(kBlack, 138);
/// A round control under the pointer, and pressed.
inline const QColor kHoverTint = withAlpha(kWhite, 24);
inline const QColor kPressTint = withAlpha(kWhite, 46);
/// A disabled filled button.
inline const QColor kDisabledFill = withAlpha(kWhite, 30);
/// The lines inside the bar and the menu: its frame, its separators, the slider's track.
inline const QColor kDivider = withAlpha(kWhite, 45);
/// The highlighted entry of a menu.
inline const QColor kMenuSelection = withAlpha(kViolet, 56);
/// A listed thing (a device) in a dialog: its box and its border.
inline const QColor kTileFill = withAlpha(kWhite, 10);
inline const QColor kTileBorder = withAlpha(kWhite, 25);
/// A value to read or copy (the address, the safety words): its box and its border.
inline const QColor kFieldFill = withAlpha(kWhite, 12);
inline const QColor kFieldBorder = withAlpha(kWhite, 30);
/// A recessed box that holds a value (the safety words).
inline const QColor kWell = withAlpha(kBlack, 71);

} // namespace plm_colors

/// `color` as a style sheet writes it, alpha included.
QString cssColor(const QColor &color);

/// The Material Icons font at `pixelSize`; glyphs are drawn by ligature name
/// ("cast", "sync", ...). Falls back to the default font when it is missing.
QFont materialIconFont(int pixelSize);
/// Whether the Material Icons font could be loaded.
bool materialIconFontAvailable();

} // namespace palimo::app
