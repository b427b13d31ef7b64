#include "receiver_state_block.h"

#include "app/ui/theme/plm_icon.h"
#include "app/ui/theme/plm_theme.h"
#include "app/ui/theme/plm_widget_kit.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace palimo::app {
namespace {

constexpr int kCircle = 70;

} // namespace

ReceiverStateBlock::ReceiverStateBlock(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto *circle = new QWidget(this);
    circle->setFixedSize(kCircle, kCircle);
    _icon = new PlmIcon(QString(), 34, plm_colors::kWhite, circle);
    _icon->move((kCircle - 34) / 2, (kCircle - 34) / 2);
    layout->addWidget(circle, 0, Qt::AlignHCenter);

    _title = new QLabel(this);
    QFont titleFont = font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::ExtraBold);
    _title->setFont(titleFont);
    _title->setAlignment(Qt::AlignCenter);
    _title->setWordWrap(true);
    _title->setStyleSheet(kit::textColour(kit::onSurface()));
    layout->addWidget(_title);

    _body = new QLabel(this);
    QFont bodyFont = font();
    bodyFont.setPixelSize(14);
    _body->setFont(bodyFont);
    _body->setAlignment(Qt::AlignCenter);
    _body->setWordWrap(true);
    _body->setTextFormat(Qt::PlainText);
    _body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _body->setStyleSheet(kit::textColour(kit::kGrey));
    layout->addWidget(_body);
}

void ReceiverStateBlock::set(const QColor &color, const QString &body, const QString &icon, const QString &title)
{
    _color = color;
    _icon->set(icon, color);
    _title->setText(title);
    _body->setText(body);
    update();
    updateGeometry();
}

QString ReceiverStateBlock::title() const
{
    return _title->text();
}
QString ReceiverStateBlock::body() const
{
    return _body->text();
}
QString ReceiverStateBlock::icon() const
{
    return _icon->ligature();
}

int ReceiverStateBlock::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

void ReceiverStateBlock::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(QPointF((width() - kCircle) / 2.0 + 0.5, 0.5), QSizeF(kCircle - 1, kCircle - 1));
    QColor fill = _color;
    fill.setAlphaF(0.13);
    QColor border = _color;
    border.setAlphaF(0.35);
    painter.setBrush(fill);
    painter.setPen(QPen(border, 1));
    painter.drawEllipse(circle);
}

} // namespace palimo::app
