#include "plm_status_pill.h"

#include "plm_icon.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace palimo::app {
namespace {

constexpr int kHeight = 28;
constexpr int kPadding = 12;
constexpr int kIconSize = 15;
constexpr int kGap = 6;

} // namespace

PlmStatusPill::PlmStatusPill(const QString &label, const QColor &color, const QString &icon, QWidget *parent)
    : QWidget(parent), _label(label), _color(color), _icon(icon)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
}

void PlmStatusPill::set(const QString &label, const QColor &color, const QString &icon)
{
    if (label == _label && color == _color && icon == _icon)
        return;
    _label = label;
    _color = color;
    _icon = icon;
    updateGeometry();
    update();
}

QFont PlmStatusPill::labelFont() const
{
    QFont font = this->font();
    font.setPixelSize(12);
    font.setBold(true);
    return font;
}

QSize PlmStatusPill::sizeHint() const
{
    const int text = QFontMetrics(labelFont()).horizontalAdvance(_label);
    return QSize(kPadding * 2 + kIconSize + kGap + text + 1, kHeight);
}

QSize PlmStatusPill::minimumSizeHint() const
{
    const int ellipsis = QFontMetrics(labelFont()).horizontalAdvance(QStringLiteral("…"));
    return QSize(kPadding * 2 + kIconSize + kGap + ellipsis, kHeight);
}

QRect PlmStatusPill::labelRect() const
{
    return QRect(kPadding + kIconSize + kGap, 0, std::max(0, width() - 2 * kPadding - kIconSize - kGap), height());
}

QString PlmStatusPill::shownLabel() const
{
    return QFontMetrics(labelFont()).elidedText(_label, Qt::ElideRight, labelRect().width());
}

void PlmStatusPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    QColor fill = _color;
    fill.setAlphaF(0.14);
    painter.fillPath(path, fill);
    QColor border = _color;
    border.setAlphaF(0.45);
    painter.setPen(QPen(border, 1.0));
    painter.drawPath(path);

    PlmIcon::paintGlyph(painter, QRectF(kPadding, (height() - kIconSize) / 2.0, kIconSize, kIconSize), _icon, _color);
    painter.setFont(labelFont());
    painter.setPen(_color);
    painter.drawText(labelRect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownLabel());
}

} // namespace palimo::app
