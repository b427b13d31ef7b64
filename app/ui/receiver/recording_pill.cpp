#include "recording_pill.h"

#include "app/ui/theme/plm_status_pill.h"
#include "app/ui/theme/plm_theme.h"
#include "app/ui/theme/plm_widget_kit.h"

#include <QPainter>
#include <QPainterPath>

namespace palimo::app {

RecordingPill::RecordingPill(QWidget *parent) : QAbstractButton(parent), _color(plm_colors::kRose)
{
    setObjectName(QStringLiteral("RecordingPill"));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setFixedHeight(PlmStatusPill::sizeFor(font(), QString()).height());
    // Tab reaches it; a click does not take the keyboard from the screen.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    const QString action = QStringLiteral("Stop recording");
    setToolTip(action);
    setAccessibleName(action);
    kit::pressedByKeys(this);
}

void RecordingPill::set(const QString &label, const QString &icon)
{
    if (label == _label && icon == _icon)
        return;
    _label = label;
    _icon = icon;
    // What the pill shows is what assistive tools read after the action's name.
    setAccessibleDescription(label);
    updateGeometry();
    update();
}

QString RecordingPill::shownLabel() const
{
    return PlmStatusPill::shownLabelIn(font(), _label, width());
}

QSize RecordingPill::sizeHint() const
{
    return PlmStatusPill::sizeFor(font(), _label);
}

QSize RecordingPill::minimumSizeHint() const
{
    return PlmStatusPill::minimumSizeFor(font());
}

void RecordingPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    PlmStatusPill::paint(painter, rect(), font(), _label, _color, _icon);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pointed at or pressed, the pill lights up: it can be clicked.
    if (isDown() || underMouse())
        painter.fillPath(path, isDown() ? plm_colors::kPressTint : plm_colors::kHoverTint);
    if (hasFocus()) {
        const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        QPainterPath ringPath;
        ringPath.addRoundedRect(ring, ring.height() / 2, ring.height() / 2);
        painter.setPen(QPen(PlmTheme::dark().onSurface, 2.0));
        painter.drawPath(ringPath);
    }
}

} // namespace palimo::app
