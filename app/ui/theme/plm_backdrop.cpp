#include "plm_backdrop.h"

#include "plm_theme.h"

#include <QPainter>
#include <QRadialGradient>

namespace palimo::app {

PlmBackdrop::PlmBackdrop(QWidget *child, QWidget *parent) : QWidget(parent)
{
    setChild(child);
}

void PlmBackdrop::setChild(QWidget *child)
{
    if (_child == child)
        return;
    if (_child)
        _child->hide();
    _child = child;
    if (_child) {
        _child->setParent(this);
        _child->setGeometry(rect());
        _child->show();
    }
}

void PlmBackdrop::resizeEvent(QResizeEvent *)
{
    if (_child)
        _child->setGeometry(rect());
}

void PlmBackdrop::paintEvent(QPaintEvent *)
{
    const PlmTheme theme = PlmTheme::dark();
    QPainter painter(this);
    painter.fillRect(rect(), theme.background);

    const qreal w = width();
    const qreal h = height();
    QColor violet = theme.primary;
    violet.setAlpha(70);
    QColor clearViolet = violet;
    clearViolet.setAlpha(0);
    QRadialGradient glow(QPointF(w * 0.12, h * 0.08), std::max(w, h) * 0.75);
    glow.setColorAt(0.0, violet);
    glow.setColorAt(1.0, clearViolet);
    painter.fillRect(rect(), glow);

    // The sky glow's centre sits beyond the corner, so only its edge shows.
    QColor sky = theme.secondary;
    sky.setAlpha(34);
    QColor clearSky = sky;
    clearSky.setAlpha(0);
    const qreal radius = std::min(w, h) * 0.45;
    QRadialGradient corner(QPointF(w + radius * 0.15, h + radius * 0.15), radius);
    corner.setColorAt(0.0, sky);
    corner.setColorAt(1.0, clearSky);
    painter.fillRect(rect(), corner);
}

} // namespace palimo::app
