#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace palimo::test {

/// The window of `widget` as it is on screen, once its pending layout and
/// paint have run: an X11 grab of the real window under a display, the
/// window's own rendering offscreen.
QImage grabWindow(QWidget &widget);
/// Writes `image` as build/screens/<name>.png and returns the path.
QString saveScreen(const QImage &image, const QString &name);

} // namespace palimo::test
