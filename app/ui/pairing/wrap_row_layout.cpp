#include "wrap_row_layout.h"

#include <QWidget>

#include <algorithm>

namespace palimo::app {

WrapRowLayout::WrapRowLayout(QWidget *parent, int spacing) : QLayout(parent), _gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

WrapRowLayout::~WrapRowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrapRowLayout::addItem(QLayoutItem *item)
{
    _items.append(item);
}

QLayoutItem *WrapRowLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

QSize WrapRowLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem *item : _items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    return size;
}

QSize WrapRowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        width += (width > 0 ? _gap : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    return {width, height};
}

void WrapRowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrapRowLayout::arrange(const QRect &rect, bool apply) const
{
    QList<QList<QLayoutItem *>> lines(1);
    int lineWidth = 0;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        const int w = item->sizeHint().width();
        if (!lines.last().isEmpty() && lineWidth + _gap + w > rect.width()) {
            lines.append(QList<QLayoutItem *>());
            lineWidth = 0;
        }
        lineWidth += (lines.last().isEmpty() ? 0 : _gap) + w;
        lines.last().append(item);
    }
    int y = rect.y();
    for (const auto &line : lines) {
        if (line.isEmpty())
            continue;
        int width = 0;
        int height = 0;
        for (QLayoutItem *item : line) {
            width += (width > 0 ? _gap : 0) + item->sizeHint().width();
            height = std::max(height, item->sizeHint().height());
        }
        const int free = std::max(0, rect.width() - width);
        const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
        int x = rect.x() + (horizontal == Qt::AlignLeft ? 0 : horizontal == Qt::AlignRight ? free : free / 2);
        for (QLayoutItem *item : line) {
            const QSize hint = item->sizeHint();
            if (apply)
                item->setGeometry(QRect(QPoint(x, y + (height - hint.height()) / 2), hint));
            x += hint.width() + _gap;
        }
        y += height + _gap;
    }
    return y - rect.y() - (y > rect.y() ? _gap : 0);
}

} // namespace palimo::app
