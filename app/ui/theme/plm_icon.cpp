#include "plm_icon.h"

#include "plm_theme.h"

#include <QPainter>

namespace palimo::app {

PlmIcon::PlmIcon(const QString &ligature, int size, const QColor &color, QWidget *parent)
    : QWidget(parent), _ligature(ligature), _color(color)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PlmIcon::set(const QString &ligature, const QColor &color)
{
    if (ligature == _ligature && color == _color)
        return;
    _ligature = ligature;
    _color = color;
    update();
}

void PlmIcon::paintGlyph(QPainter &painter, const QRectF &rect, const QString &ligature, const QColor &color)
{
    painter.save();
    painter.setFont(materialIconFont(int(std::min(rect.width(), rect.height()))));
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, ligature);
    painter.restore();
}

void PlmIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintGlyph(painter, rect(), _ligature, _color);
}

} // namespace palimo::app
