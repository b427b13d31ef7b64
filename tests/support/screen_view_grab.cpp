#include "screen_view_grab.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace palimo::test {

QImage grabWindow(QWidget &widget)
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    widget.repaint();
    QWidget &window = *widget.window();
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QString saveScreen(const QImage &image, const QString &name)
{
    // Test programs live in build/bin; the pictures go beside, in build/screens.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screens");
    QDir().mkpath(folder);
    const QString path = QDir(folder).absoluteFilePath(name + QStringLiteral(".png"));
    image.save(path);
    return path;
}

} // namespace palimo::test
