#pragma once

#include <QLayout>
#include <QList>

namespace palimo::app {

/// The playback bar's row. Its widgets come in groups that stay together
/// (play and stop with the transport pill; mute, volume and its figure; the
/// separator, record, screenshot and the menu). When the row is too wide for
/// the room it has, the one stretchable widget (the volume slider) narrows
/// first, from its preferred width down to its minimum; when that is not
/// enough the groups wrap onto further lines, each line centred, and a
/// separator that would open a line is left out.
class PlaybackBarLayout : public QLayout {
public:
    explicit PlaybackBarLayout(QWidget *parent = nullptr, int spacing = 4);
    ~PlaybackBarLayout() override;

    /// Adds `widget` to the current group.
    void addWidget(QWidget *widget);
    /// Starts a new group for the widgets added after it.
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
    int _group = 0;
    int _gap;
    QWidget *_stretchable = nullptr;
    int _stretchMin = 0;
    int _stretchPreferred = 0;
    QWidget *_separator = nullptr;
};

} // namespace palimo::app
