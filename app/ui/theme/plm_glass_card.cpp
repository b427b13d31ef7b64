#include "plm_glass_card.h"

#include "plm_theme.h"

#include <QEvent>
#include <QLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace palimo::app {

PlmGlassCard::PlmGlassCard(QWidget *child, QMargins padding, double radius, std::optional<double> maxWidth,
                           QWidget *parent)
    : QWidget(parent), _child(child), _padding(padding), _radius(radius), _maxWidth(maxWidth)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (_maxWidth)
        setMaximumWidth(int(*_maxWidth) + 2 * kShadow);
    if (_child) {
        _child->setParent(this);
        _child->show();
    }
}

QRect PlmGlassCard::boxRect() const
{
    return rect().marginsRemoved(kShadowMargins);
}

void PlmGlassCard::moveBox(QPoint point)
{
    move(point - QPoint(kShadowMargins.left(), kShadowMargins.top()));
}

void PlmGlassCard::setPadding(QMargins padding)
{
    if (padding == _padding)
        return;
    _padding = padding;
    if (_child)
        _child->setGeometry(boxRect().marginsRemoved(paddingFor(width())));
    updateGeometry();
}

void PlmGlassCard::setNarrowestSidePadding(int side, int keepChildWidth)
{
    _narrowestSide = side;
    _keepChildWidth = keepChildWidth;
    updateGeometry();
}

QMargins PlmGlassCard::paddingFor(int width) const
{
    if (!_narrowestSide || !_child)
        return _padding;
    // Each side gives up the same, as far as the child's least width needs.
    const int kept = std::max(_child->minimumSizeHint().width(), _keepChildWidth);
    const int lacking = kept + _padding.left() + _padding.right() - (width - 2 * kShadow);
    if (lacking <= 0)
        return _padding;
    const int left = std::max(std::min(*_narrowestSide, _padding.left()), _padding.left() - (lacking + 1) / 2);
    const int right = std::max(std::min(*_narrowestSide, _padding.right()), _padding.right() - (lacking + 1) / 2);
    return QMargins(left, _padding.top(), right, _padding.bottom());
}

int PlmGlassCard::childWidthFor(int width) const
{
    const QMargins padding = paddingFor(width);
    return width - 2 * kShadow - padding.left() - padding.right();
}

QSize PlmGlassCard::sizeHint() const
{
    QSize inner = _child ? _child->sizeHint() : QSize(0, 0);
    int width = inner.width() + _padding.left() + _padding.right();
    if (_maxWidth)
        width = std::min(width, int(*_maxWidth));
    width += 2 * kShadow;
    return QSize(width, heightForWidth(width));
}

QSize PlmGlassCard::minimumSizeHint() const
{
    QSize inner = _child ? _child->minimumSizeHint() : QSize(0, 0);
    const int left = _narrowestSide ? std::min(*_narrowestSide, _padding.left()) : _padding.left();
    const int right = _narrowestSide ? std::min(*_narrowestSide, _padding.right()) : _padding.right();
    const int width = std::max(0, inner.width()) + left + right + 2 * kShadow;
    return QSize(width, heightForWidth(width));
}

int PlmGlassCard::heightForWidth(int width) const
{
    const int innerWidth = childWidthFor(width);
    int innerHeight = 0;
    if (_child) {
        innerHeight = _child->hasHeightForWidth() ? _child->heightForWidth(innerWidth) : _child->sizeHint().height();
        if (_child->layout() && _child->layout()->hasHeightForWidth())
            innerHeight = _child->layout()->totalHeightForWidth(innerWidth);
    }
    return innerHeight + _padding.top() + _padding.bottom() + 2 * kShadow;
}

bool PlmGlassCard::event(QEvent *event)
{
    // The card has no layout of its own, so a child whose content changed
    // size asks it for a new layout with a posted request that would
    // otherwise end here: pass the new size on to whoever places the card,
    // and fit the child to the box again.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        if (_child)
            _child->setGeometry(boxRect().marginsRemoved(paddingFor(width())));
    }
    return QWidget::event(event);
}

void PlmGlassCard::resizeEvent(QResizeEvent *)
{
    if (_child)
        _child->setGeometry(boxRect().marginsRemoved(paddingFor(width())));
}

void PlmGlassCard::paintEvent(QPaintEvent *)
{
    const PlmTheme theme = PlmTheme::dark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(boxRect()).adjusted(0.5, 0.5, -0.5, -0.5);

    // Soft shadow: a few widening translucent outlines below the box.
    for (int i = kShadow; i >= 1; --i) {
        QPainterPath shadow;
        shadow.addRoundedRect(box.translated(0, kShadow / 2.0).adjusted(-i, -i / 2.0, i, i), _radius + i, _radius + i);
        painter.fillPath(shadow, plm_colors::withAlpha(plm_colors::kBlack, 14));
    }

    QPainterPath path;
    path.addRoundedRect(box, _radius, _radius);
    QColor base = theme.surface;
    base.setAlpha(200);
    painter.fillPath(path, base);
    QLinearGradient sheen(box.topLeft(), box.bottomRight());
    sheen.setColorAt(0.0, plm_colors::withAlpha(plm_colors::kWhite, 26));
    sheen.setColorAt(1.0, plm_colors::withAlpha(plm_colors::kWhite, 6));
    painter.fillPath(path, sheen);
    painter.setPen(QPen(theme.hairline, 1.0));
    painter.drawPath(path);
}

} // namespace palimo::app
