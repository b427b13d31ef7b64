#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class QLayout;
class QScrollArea;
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
    /// The least room kept between the panel and the window's edges.
    static constexpr int kWindowMargin = 12;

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
    /// The panel where it is shown, in the dialog's coordinates (the scrolled area).
    QRect panelArea() const;
    /// Fits the panel to the window again: as wide as its content wants
    /// within the window, scrolling when it is taller.
    void relayout();
    /// `relayout` of the open dialog that holds `inside`, if any.
    static void relayoutAround(QWidget *inside);

    /// The open dialogs of the screen, oldest first.
    static QList<OverlayDialog *> openDialogs(QWidget *screen);

Q_SIGNALS:
    void finished(int result);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    QPointer<QWidget> _screen;
    QScrollArea *_scroll;
    QWidget *_panel;
    QVBoxLayout *_content;
    QLayout *_actions;
    bool _barrierDismissible;
    bool _finished = false;
};

/// Carries a dialog's result past the dialog's own end: the dialog may be
/// destroyed (its screen going away) in the same moment it finishes.
class DialogResultRelay : public QObject {
    Q_OBJECT

Q_SIGNALS:
    void finished(int result);
};

/// Completes with the result of `dialog` (opened, not yet finished), by
/// whatever path it ends: a button, a click beside it, or being destroyed.
QCoro::Task<int> dialogResult(OverlayDialog *dialog);

} // namespace palimo::app
