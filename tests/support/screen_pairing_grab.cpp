#include "screen_pairing_grab.h"

#include "event_loop.h"

#include <QCoreApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

namespace palimo::test {

QImage grabWidget(QWidget *widget, const QColor &background)
{
    // Pending layout requests and polish run first, as before a real paint.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    widget->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QStringList decodeQrCodes(const QImage &image)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grab.png"));
    image.save(path);
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"),
                                           QStringLiteral("-Sdisable"), QStringLiteral("-Sqrcode.enable"), path});
    if (!zbar.waitForFinished(20000))
        return {};
    QStringList codes;
    for (const QString &line : QString::fromUtf8(zbar.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (!line.isEmpty())
            codes.append(line);
    return codes;
}

QString waitForOneQrCode(const std::function<QImage()> &grab, std::chrono::milliseconds timeout, const QString &stale)
{
    QString code;
    waitUntil(
        [&] {
            const QStringList codes = decodeQrCodes(grab());
            code = codes.size() == 1 && codes[0] != stale ? codes[0] : QString();
            return !code.isEmpty();
        },
        timeout);
    return code;
}

} // namespace palimo::test
