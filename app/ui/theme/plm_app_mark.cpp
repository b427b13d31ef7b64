#include "plm_app_mark.h"

#include "plm_icon.h"
#include "plm_theme.h"

#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace palimo::app {
namespace {

constexpr int kGlow = 8;

} // namespace

PlmAppMark::PlmAppMark(double size, QWidget *parent, const QString &iconPath) : QWidget(parent), _size(size)
{
    const int side = int(std::ceil(size)) + 2 * kGlow;
    setFixedSize(side, side);
    QImageReader reader(iconPath);
    // Decoded once at the size it is drawn, so painting scales nothing large.
    const int pixels = int(std::ceil(size * 2));
    reader.setScaledSize(QSize(pixels, pixels));
    _icon = reader.read();
}

void PlmAppMark::paintEvent(QPaintEvent *)
{
    const PlmTheme theme = PlmTheme::dark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF tile(kGlow, kGlow, _size, _size);
    const qreal radius = _size * 0.26;

    for (int i = kGlow; i >= 1; --i) {
        QPainterPath glow;
        glow.addRoundedRect(tile.adjusted(-i, -i, i, i), radius + i, radius + i);
        QColor color = theme.primary;
        color.setAlpha(10);
        painter.fillPath(glow, color);
    }

    QPainterPath path;
    path.addRoundedRect(tile, radius, radius);
    QLinearGradient gradient(tile.topLeft(), tile.bottomRight());
    gradient.setColorAt(0.0, plm_colors::kViolet);
    gradient.setColorAt(1.0, plm_colors::kBlue);
    painter.fillPath(path, gradient);

    if (!_icon.isNull()) {
        painter.setClipPath(path);
        painter.drawImage(tile, _icon);
        return;
    }
    const qreal inset = _size * 0.2;
    PlmIcon::paintGlyph(painter, tile.adjusted(inset, inset, -inset, -inset), QStringLiteral("cast"),
                        plm_colors::kWhite);
}

} // namespace palimo::app
