#pragma once

#include <QLayout>
#include <QList>

namespace palimo::app {

/// Lays its widgets out in a row, wrapping onto further lines when the width
/// runs out; every line is centred, or put to the side `setAlignment` names.
class WrapRowLayout : public QLayout {
public:
    explicit WrapRowLayout(QWidget *parent = nullptr, int spacing = 10);
    ~WrapRowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return static_cast<int>(_items.size()); }
    QLayoutItem *itemAt(int index) const override { return _items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> _items;
    int _gap;
};

} // namespace palimo::app
