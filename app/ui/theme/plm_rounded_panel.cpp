#include "plm_rounded_panel.h"

#include <QPainter>

namespace palimo::app {

PlmRoundedPanel::PlmRoundedPanel(const QColor &fill, qreal radius, std::optional<QColor> border, QWidget *parent)
    : QWidget(parent), _fill(fill), _radius(radius), _border(border)
{}

void PlmRoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF area(rect());
    if (_border) {
        // Half a point in, so that the one-point line lies whole on the pixels.
        painter.setPen(QPen(*_border, 1));
        area.adjust(0.5, 0.5, -0.5, -0.5);
    } else {
        painter.setPen(Qt::NoPen);
    }
    painter.setBrush(_fill);
    painter.drawRoundedRect(area, _radius, _radius);
}

} // namespace palimo::app
