#include "status_icon.h"

#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPixmap>

namespace palimo::runner {

namespace {
constexpr const char *kMaterialIconsFile =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

QString materialIconsFamily()
{
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kMaterialIconsFile));
    if (id < 0)
        return {};
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}
} // namespace

QIcon appIcon()
{
    QIcon icon(QStringLiteral(":/host/assets/branding/palimo_app_icon_1024.png"));
    return icon.isNull() || icon.availableSizes().isEmpty() ? statusIcon() : icon;
}

QIcon statusIcon()
{
    const QPixmap art(QStringLiteral(":/host/assets/branding/palimo_app_icon_1024.png"));
    if (!art.isNull()) {
        QIcon icon;
        for (int size : {16, 22, 32, 64})
            icon.addPixmap(art.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        return icon;
    }
    // Without the artwork, the cast glyph of the icon font (or the letters).
    const QString family = materialIconsFamily();
    QIcon icon;
    for (int size : {16, 22, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(Qt::white);
        if (!family.isEmpty()) {
            QFont font(family);
            font.setPixelSize(size);
            painter.setFont(font);
            painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("cast_connected"));
        } else {
            QFont font;
            font.setPixelSize(size * 4 / 10);
            font.setBold(true);
            painter.setFont(font);
            painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("PLM"));
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace palimo::runner
