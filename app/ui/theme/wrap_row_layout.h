#pragma once

#include <QLayout>
#include <QList>

namespace palimo::app {

/// Lays its widgets out in a row, wrapping onto further lines when the width
/// runs out; every line is centred, or put to the side `setAlignment` names.
/// Widgets come in groups that stay together on a line: each widget is a
/// group of its own until `startGroup` is first called. One stretchable
/// widget narrows first, from its preferred width down to its minimum, before
/// a group wraps; a separator that would open or end a line is left out.
class WrapRowLayout : public QLayout {
public:
    explicit WrapRowLayout(QWidget *parent = nullptr, int spacing = 10);
    ~WrapRowLayout() override;

    /// Starts a group for the widgets added after it, up to the next call.
    void startGroup();
    /// `widget` (already added) takes from `minimum` up to `preferred` points.
    void setStretchable(QWidget *widget, int minimum, int preferred);
    /// `widget` (already added) is left out where it would open or end a line.
    void setSeparator(QWidget *widget);

    void addItem(QLayoutItem *item) override;
    int count() const override { return static_cast<int>(_entries.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    struct Entry {
        QLayoutItem *item;
        int group;
    };
    struct Placed {
        QLayoutItem *item;
        QRect geometry;
    };
    /// Where every item goes in a `width` wide area; the height used in `height`.
    QList<Placed> arrange(int width, int *height) const;
    int widthOf(const QLayoutItem *item, bool narrowest) const;

    QList<Entry> _entries;
    bool _grouped = false;
    int _group = 0;
    int _gap;
    QWidget *_stretchable = nullptr;
    int _stretchMin = 0;
    int _stretchPreferred = 0;
    QWidget *_separator = nullptr;
};

} // namespace palimo::app
