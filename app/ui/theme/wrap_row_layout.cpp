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

void WrapRowLayout::startGroup()
{
    _grouped = true;
    if (!_entries.isEmpty() && _entries.last().group == _group)
        ++_group;
}

void WrapRowLayout::setStretchable(QWidget *widget, int minimum, int preferred)
{
    _stretchable = widget;
    _stretchMin = minimum;
    _stretchPreferred = preferred;
    invalidate();
}

void WrapRowLayout::setSeparator(QWidget *widget)
{
    _separator = widget;
    invalidate();
}

void WrapRowLayout::addItem(QLayoutItem *item)
{
    if (!_grouped && !_entries.isEmpty())
        ++_group;
    _entries.append({item, _group});
}

QLayoutItem *WrapRowLayout::itemAt(int index) const
{
    return index >= 0 && index < _entries.size() ? _entries.at(index).item : nullptr;
}

QLayoutItem *WrapRowLayout::takeAt(int index)
{
    if (index < 0 || index >= _entries.size())
        return nullptr;
    return _entries.takeAt(index).item;
}

int WrapRowLayout::widthOf(const QLayoutItem *item, bool narrowest) const
{
    if (_stretchable && item->widget() == _stretchable)
        return narrowest ? _stretchMin : _stretchPreferred;
    return item->sizeHint().width();
}

QList<WrapRowLayout::Placed> WrapRowLayout::arrange(int width, int *height) const
{
    // Groups of the shown items, in order.
    QList<QList<QLayoutItem *>> groups;
    int lastGroup = -1;
    for (const Entry &entry : _entries) {
        if (entry.item->isEmpty())
            continue;
        if (groups.isEmpty() || entry.group != lastGroup)
            groups.append(QList<QLayoutItem *>());
        groups.last().append(entry.item);
        lastGroup = entry.group;
    }
    const auto isSeparator = [&](const QLayoutItem *item) { return _separator && item->widget() == _separator; };
    const auto lineWidth = [&](const QList<QLayoutItem *> &line, bool narrowest) {
        int total = 0;
        for (const QLayoutItem *item : line)
            total += (total > 0 ? _gap : 0) + widthOf(item, narrowest);
        return total;
    };
    // Whole groups fill a line while they fit with the stretchable widget at its narrowest.
    QList<QList<QLayoutItem *>> lines;
    for (const auto &group : groups) {
        if (!lines.isEmpty()) {
            QList<QLayoutItem *> joined = lines.last() + group;
            if (lineWidth(joined, true) <= width) {
                lines.last() = joined;
                continue;
            }
        }
        lines.append(group);
    }
    for (auto &line : lines) {
        while (!line.isEmpty() && isSeparator(line.first()))
            line.removeFirst();
        while (!line.isEmpty() && isSeparator(line.last()))
            line.removeLast();
    }

    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    QList<Placed> placed;
    int y = 0;
    for (const auto &line : lines) {
        if (line.isEmpty())
            continue;
        // The stretchable widget takes what the line leaves, up to its preferred width.
        const int spare = std::max(0, width - lineWidth(line, true));
        const int stretch = std::min(_stretchPreferred, _stretchMin + spare);
        int lineHeight = 0;
        int used = 0;
        for (const QLayoutItem *item : line) {
            const bool flexible = _stretchable && item->widget() == _stretchable;
            used += (used > 0 ? _gap : 0) + (flexible ? stretch : item->sizeHint().width());
            lineHeight = std::max(lineHeight, item->sizeHint().height());
        }
        const int free = std::max(0, width - used);
        int x = horizontal == Qt::AlignLeft ? 0 : horizontal == Qt::AlignRight ? free : free / 2;
        for (QLayoutItem *item : line) {
            const bool flexible = _stretchable && item->widget() == _stretchable;
            const QSize hint = item->sizeHint();
            const int w = flexible ? stretch : hint.width();
            placed.append({item, QRect(x, y + (lineHeight - hint.height()) / 2, w, hint.height())});
            x += w + _gap;
        }
        y += lineHeight + _gap;
    }
    if (height)
        *height = std::max(0, y - _gap);
    return placed;
}

int WrapRowLayout::heightForWidth(int width) const
{
    int height = 0;
    arrange(width, &height);
    return height;
}

QSize WrapRowLayout::minimumSize() const
{
    // The widest group with the stretchable widget at its narrowest.
    int widest = 0;
    int current = 0;
    int lastGroup = -1;
    int height = 0;
    for (const Entry &entry : _entries) {
        if (entry.item->isEmpty())
            continue;
        if (entry.group != lastGroup)
            current = 0;
        current += (current > 0 ? _gap : 0) + widthOf(entry.item, true);
        widest = std::max(widest, current);
        height = std::max(height, entry.item->sizeHint().height());
        lastGroup = entry.group;
    }
    return {widest, height};
}

QSize WrapRowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const Entry &entry : _entries) {
        if (entry.item->isEmpty())
            continue;
        width += (width > 0 ? _gap : 0) + widthOf(entry.item, false);
        height = std::max(height, entry.item->sizeHint().height());
    }
    return {width, height};
}

void WrapRowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QList<Placed> placed = arrange(rect.width(), nullptr);
    for (const Entry &entry : _entries) {
        const bool shown =
            std::any_of(placed.begin(), placed.end(), [&](const Placed &p) { return p.item == entry.item; });
        if (QWidget *widget = entry.item->widget(); widget && !entry.item->isEmpty() && !shown)
            widget->move(-widget->width() - 1, -widget->height() - 1); // a separator left out of its line
    }
    for (const Placed &p : placed)
        p.item->setGeometry(p.geometry.translated(rect.topLeft()));
}

} // namespace palimo::app
