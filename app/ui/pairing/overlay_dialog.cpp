#include "overlay_dialog.h"

#include "pairing_look.h"

#include "app/ui/theme/plm_status_pill.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace palimo::app {

namespace {

class DialogPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(look::hairline(), 1));
        painter.setBrush(look::raisedSurface());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 24, 24);
    }
};

} // namespace

OverlayDialog::OverlayDialog(QWidget *screen, const QString &titleIcon, const QString &title, bool barrierDismissible)
    : QWidget(screen), _screen(screen), _panel(new DialogPanel(this)), _content(new QVBoxLayout),
      _actions(new QHBoxLayout), _barrierDismissible(barrierDismissible)
{
    setObjectName(QStringLiteral("OverlayDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    hide();

    auto *outer = new QVBoxLayout(_panel);
    outer->setContentsMargins(24, 22, 24, 16);
    outer->setSpacing(18);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(look::icon(titleIcon, 26, look::kViolet, _panel));
    QLabel *titleLabel = look::text(title, 20, true, look::onSurface(), _panel);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    titleRow->addWidget(titleLabel, 1);
    outer->addLayout(titleRow);
    _content->setSpacing(12);
    outer->addLayout(_content);
    _actions->setSpacing(8);
    _actions->addStretch();
    outer->addLayout(_actions);

    screen->installEventFilter(this);
}

OverlayDialog::~OverlayDialog()
{
    if (!_finished) {
        _finished = true;
        Q_EMIT finished(kDismissed);
    }
}

void OverlayDialog::addAction(QWidget *button)
{
    _actions->addWidget(button);
}

void OverlayDialog::open()
{
    setGeometry(_screen->rect());
    show();
    raise();
    _panel->adjustSize();
    _panel->move((width() - _panel->width()) / 2, (height() - _panel->height()) / 2);
    setFocus(Qt::OtherFocusReason);
}

void OverlayDialog::finish(int result)
{
    if (_finished)
        return;
    _finished = true;
    hide();
    Q_EMIT finished(result);
    close();
}

QList<OverlayDialog *> OverlayDialog::openDialogs(QWidget *screen)
{
    QList<OverlayDialog *> open;
    for (QObject *child : screen->children()) {
        auto *dialog = qobject_cast<OverlayDialog *>(child);
        if (dialog && !dialog->_finished && dialog->isVisible())
            open.append(dialog);
    }
    return open;
}

bool OverlayDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _screen && event->type() == QEvent::Resize && isVisible()) {
        setGeometry(_screen->rect());
        _panel->move((width() - _panel->width()) / 2, (height() - _panel->height()) / 2);
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

void OverlayDialog::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (_barrierDismissible && !_panel->geometry().contains(event->position().toPoint()))
        finish(kDismissed);
}

void OverlayDialog::keyPressEvent(QKeyEvent *event)
{
    // Keys stop here: the screen below must not act while a dialog is open.
    event->accept();
    if (event->key() == Qt::Key_Escape && _barrierDismissible)
        finish(kDismissed);
}

bool OverlayDialog::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Claims every key so the screen's shortcuts stay quiet; Tab still moves the focus.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

} // namespace palimo::app
