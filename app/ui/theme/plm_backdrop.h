#pragma once

#include <QPointer>
#include <QWidget>

namespace palimo::app {

/// The window background: the background colour with a dim violet glow from
/// near the upper left and a faint sky-blue glow at the lower right. The child
/// fills the whole area on top.
class PlmBackdrop : public QWidget {
    Q_OBJECT

public:
    explicit PlmBackdrop(QWidget *child = nullptr, QWidget *parent = nullptr);

    /// Takes `child` as its own; a previous child is hidden, not deleted.
    void setChild(QWidget *child);
    QWidget *child() const { return _child; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> _child;
};

} // namespace palimo::app
