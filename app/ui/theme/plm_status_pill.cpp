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

QFont labelFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(12);
    font.setBold(true);
    return font;
}

QRect labelRect(const QRect &pill)
{
    return QRect(pill.left() + kPadding + kIconSize + kGap, pill.top(),
                 std::max(0, pill.width() - 2 * kPadding - kIconSize - kGap), pill.height());
}

} // namespace

PlmStatusPill::PlmStatusPill(const QString &label, const QColor &color, const QString &icon, QWidget *parent)
    : QWidget(parent), _label(label), _color(color), _icon(icon)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    // Painted, the label is read by assistive tools through the name.
    setAccessibleName(label);
}

void PlmStatusPill::set(const QString &label, const QColor &color, const QString &icon)
{
    if (label == _label && color == _color && icon == _icon)
        return;
    if (label != _label)
        setAccessibleName(label);
    _label = label;
    _color = color;
    _icon = icon;
    updateGeometry();
    update();
}

QSize PlmStatusPill::sizeHint() const
{
    return sizeFor(font(), _label);
}

QSize PlmStatusPill::minimumSizeHint() const
{
    return minimumSizeFor(font());
}

QString PlmStatusPill::shownLabel() const
{
    return shownLabelIn(font(), _label, width());
}

void PlmStatusPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect(), font(), _label, _color, _icon);
}

QSize PlmStatusPill::sizeFor(const QFont &font, const QString &label)
{
    const int text = QFontMetrics(labelFont(font)).horizontalAdvance(label);
    return QSize(kPadding * 2 + kIconSize + kGap + text + 1, kHeight);
}

QSize PlmStatusPill::minimumSizeFor(const QFont &font)
{
    const int ellipsis = QFontMetrics(labelFont(font)).horizontalAdvance(QStringLiteral("…"));
    return QSize(kPadding * 2 + kIconSize + kGap + ellipsis, kHeight);
}

QString PlmStatusPill::shownLabelIn(const QFont &font, const QString &label, int width)
{
    return QFontMetrics(labelFont(font))
        .elidedText(label, Qt::ElideRight, labelRect(QRect(0, 0, width, kHeight)).width());
}

void PlmStatusPill::paint(QPainter &painter, const QRect &rect, const QFont &font, const QString &label,
                          const QColor &color, const QString &icon)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    QColor fill = color;
    fill.setAlphaF(0.14);
    painter.fillPath(path, fill);
    QColor border = color;
    border.setAlphaF(0.45);
    painter.setPen(QPen(border, 1.0));
    painter.drawPath(path);

    PlmIcon::paintGlyph(
        painter, QRectF(rect.left() + kPadding, rect.top() + (rect.height() - kIconSize) / 2.0, kIconSize, kIconSize),
        icon, color);
    painter.setFont(labelFont(font));
    painter.setPen(color);
    painter.drawText(labelRect(rect), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     shownLabelIn(font, label, rect.width()));
    painter.restore();
}

} // namespace palimo::app
