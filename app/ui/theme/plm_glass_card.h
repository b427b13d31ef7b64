#pragma once

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace palimo::app {

/// A translucent card: rounded box of `radius` with a hairline border, a faint
/// white gradient (lighter at the top left) and a soft shadow below; the child
/// sits inside with `padding`. With `maxWidth` the card never grows wider,
/// without it the card takes the width its parent gives.
class PlmGlassCard : public QWidget {
    Q_OBJECT

public:
    PlmGlassCard(QWidget *child, QMargins padding, double radius, std::optional<double> maxWidth = std::nullopt,
                 QWidget *parent = nullptr);

    QWidget *child() const { return _child; }
    double radius() const { return _radius; }
    const std::optional<double> &maxWidth() const { return _maxWidth; }
    const QMargins &padding() const { return _padding; }
    void setPadding(QMargins padding);
    /// Lets the left and right padding give way, down to `side` each, where
    /// the card is too narrow for the full padding beside its child at the
    /// child's least width, or at `keepChildWidth` when that is wider.
    /// Without it the padding stays whatever the width.
    void setNarrowestSidePadding(int side, int keepChildWidth = 0);
    /// The padding used at `width` (the widget's, shadow included).
    QMargins paddingFor(int width) const;
    /// The width the child gets when the card is `width` wide.
    int childWidthFor(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    /// Room kept around the box for the shadow.
    static constexpr int kShadow = 6;
    static constexpr QMargins kShadowMargins{kShadow, kShadow / 2, kShadow, kShadow + kShadow / 2};
    /// The painted box inside the widget.
    QRect boxRect() const;
    /// Moves the widget so that its box's top left lies at `point` of the parent.
    void moveBox(QPoint point);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> _child;
    QMargins _padding;
    double _radius;
    std::optional<double> _maxWidth;
    std::optional<int> _narrowestSide;
    int _keepChildWidth = 0;
};

} // namespace palimo::app
