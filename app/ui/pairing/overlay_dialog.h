#pragma once

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

namespace palimo::app {

/// A dialog drawn over the whole screen widget it opens on: a dim barrier
/// that takes every pointer and key event, and a raised panel in the middle
/// with a title row, content and a row of actions. It never runs a nested
/// event loop: `finished` tells its result, then it deletes itself.
/// With `barrierDismissible` a click beside the panel or Escape finishes it
/// with `kDismissed`; without it only `finish` (its buttons) ends it.
class OverlayDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDismissed = -1;

    OverlayDialog(QWidget *screen, const QString &titleIcon, const QString &title, bool barrierDismissible);
    /// A dialog destroyed before it finished (its screen went away) finishes with `kDismissed`.
    ~OverlayDialog() override;

    QVBoxLayout *content() const { return _content; }
    /// Buttons added left to right, at the panel's right end.
    void addAction(QWidget *button);
    /// Shows the dialog on top of everything the screen holds, with the focus inside.
    void open();
    void finish(int result);
    bool isFinished() const { return _finished; }
    QWidget *panel() const { return _panel; }

    /// The open dialogs of the screen, oldest first.
    static QList<OverlayDialog *> openDialogs(QWidget *screen);

Q_SIGNALS:
    void finished(int result);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    QPointer<QWidget> _screen;
    QWidget *_panel;
    QVBoxLayout *_content;
    QHBoxLayout *_actions;
    bool _barrierDismissible;
    bool _finished = false;
};

} // namespace palimo::app
