#pragma once

#include <QWidget>

class QVariantAnimation;

namespace palimo::app {

/// A turning arc in the accent colour (36 x 36) that says "working"; it turns
/// only while it is shown.
class PlmSpinner : public QWidget {
public:
    explicit PlmSpinner(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *_turn;
};

} // namespace palimo::app
