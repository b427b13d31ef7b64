#include "plm_spinner.h"

#include "app/ui/theme/plm_theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace palimo::app {

PlmSpinner::PlmSpinner(QWidget *parent) : QWidget(parent), _turn(new QVariantAnimation(this))
{
    setFixedSize(36, 36);
    _turn->setStartValue(0.0);
    _turn->setEndValue(360.0);
    _turn->setDuration(1000);
    _turn->setLoopCount(-1);
    connect(_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void PlmSpinner::showEvent(QShowEvent *)
{
    _turn->start();
}

void PlmSpinner::hideEvent(QHideEvent *)
{
    _turn->stop();
}

void PlmSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(plm_colors::kViolet, 3.5, Qt::SolidLine, Qt::RoundCap));
    const int angle = static_cast<int>(_turn->currentValue().toDouble() * 16);
    painter.drawArc(QRectF(rect()).adjusted(4, 4, -4, -4), -angle, 270 * 16);
}

} // namespace palimo::app
