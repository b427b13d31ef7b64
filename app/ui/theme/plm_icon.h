#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;

namespace palimo::app {

/// One Material Icons glyph, named by its ligature, `size` pixels square.
class PlmIcon : public QWidget {
    Q_OBJECT

public:
    PlmIcon(const QString &ligature, int size, const QColor &color, QWidget *parent = nullptr);

    void set(const QString &ligature, const QColor &color);
    const QString &ligature() const { return _ligature; }
    const QColor &color() const { return _color; }

    /// Draws `ligature` centred in `rect`.
    static void paintGlyph(QPainter &painter, const QRectF &rect, const QString &ligature, const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _ligature;
    QColor _color;
};

} // namespace palimo::app
