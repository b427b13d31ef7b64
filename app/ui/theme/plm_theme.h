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

/// Colours that signal a state on the receiver's screens.
namespace plm_colors {
inline const QColor kTeal = QColor::fromRgba(0xFF2DD4BF);
inline const QColor kAmber = QColor::fromRgba(0xFFFBBF24);
inline const QColor kRose = QColor::fromRgba(0xFFFB7185);
inline const QColor kSky = QColor::fromRgba(0xFF38BDF8);
inline const QColor kViolet = QColor::fromRgba(0xFF8B5CF6);
inline const QColor kBlue = QColor::fromRgba(0xFF2563EB);
inline const QColor kGrey = QColor::fromRgba(0xFF9CA8BC);
} // namespace plm_colors

/// The Material Icons font at `pixelSize`; glyphs are drawn by ligature name
/// ("cast", "sync", ...). Falls back to the default font when it is missing.
QFont materialIconFont(int pixelSize);
/// Whether the Material Icons font could be loaded.
bool materialIconFontAvailable();

} // namespace palimo::app
