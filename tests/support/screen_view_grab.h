#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace palimo::test {

/// The window as it is on screen: an X11 grab of the real window under a
/// display, the widget's own rendering offscreen.
QImage grabWindow(QWidget &window);
/// Writes `image` as build/screens/<name>.png and returns the path.
QString saveScreen(const QImage &image, const QString &name);

} // namespace palimo::test
