#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;

namespace palimo::app {

/// A fully rounded pill that shows a state in one colour: the icon and a
/// small bold label on one line, as narrow as its content. Given less room the
/// label is cut with an ellipsis; it never wraps.
class PlmStatusPill : public QWidget {
    Q_OBJECT

public:
    PlmStatusPill(const QString &label, const QColor &color, const QString &icon, QWidget *parent = nullptr);

    void set(const QString &label, const QColor &color, const QString &icon);
    const QString &label() const { return _label; }
    const QColor &color() const { return _color; }
    const QString &icon() const { return _icon; }
    /// The label as painted at the current width.
    QString shownLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The pill's look for a widget that draws one itself, from that widget's font.
    static QSize sizeFor(const QFont &font, const QString &label);
    static QSize minimumSizeFor(const QFont &font);
    static QString shownLabelIn(const QFont &font, const QString &label, int width);
    static void paint(QPainter &painter, const QRect &rect, const QFont &font, const QString &label,
                      const QColor &color, const QString &icon);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _label;
    QColor _color;
    QString _icon;
};

} // namespace palimo::app
