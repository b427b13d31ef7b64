#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace palimo::app {

/// A rounded rectangle of one colour behind its children, with a one-point
/// border inside its edge where `border` is given: a dialog's raised panel,
/// the QR code's white tile.
class PlmRoundedPanel : public QWidget {
public:
    PlmRoundedPanel(const QColor &fill, qreal radius, std::optional<QColor> border = std::nullopt,
                    QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor _fill;
    qreal _radius;
    std::optional<QColor> _border;
};

} // namespace palimo::app
