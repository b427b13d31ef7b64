#include "overlay_dialog.h"

#include "app/ui/theme/plm_rounded_panel.h"
#include "app/ui/theme/plm_widget_kit.h"
#include "app/ui/theme/wrap_row_layout.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace palimo::app {

OverlayDialog::OverlayDialog(QWidget *screen, const QString &titleIcon, const QString &title, bool barrierDismissible)
    : QWidget(screen), _screen(screen), _scroll(new QScrollArea(this)),
      _panel(new PlmRoundedPanel(kit::raisedSurface(), 24, kit::hairline())), _content(new QVBoxLayout),
      _barrierDismissible(barrierDismissible)
{
    // The panel scrolls inside the window when it is taller than the window.
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setAttribute(Qt::WA_TranslucentBackground);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setWidget(_panel);
    _panel->installEventFilter(this);
    setObjectName(QStringLiteral("OverlayDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    hide();

    auto *outer = new QVBoxLayout(_panel);
    outer->setContentsMargins(24, 22, 24, 16);
    outer->setSpacing(18);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(kit::icon(titleIcon, 26, kit::kViolet, _panel));
    QLabel *titleLabel = kit::text(title, 20, true, kit::onSurface(), _panel);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    titleLabel->setWordWrap(true);
    titleRow->addWidget(titleLabel, 1);
    outer->addLayout(titleRow);
    _content->setSpacing(12);
    outer->addLayout(_content);
    // Right-aligned; in a narrow window the buttons wrap onto more lines.
    auto *actions = new QWidget(_panel);
    _actions = new WrapRowLayout(actions, 8);
    _actions->setAlignment(Qt::AlignRight);
    outer->addWidget(actions);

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
    relayout();
    setFocus(Qt::OtherFocusReason);
}

void OverlayDialog::relayout()
{
    // As wide as the content wants within the window, narrower down to the
    // window's minimum; as tall as it needs, scrolling beyond the window.
    const QRect room = rect().marginsRemoved(QMargins(kWindowMargin, kWindowMargin, kWindowMargin, kWindowMargin));
    const int width = std::max(0, std::min(_panel->sizeHint().width(), room.width()));
    QLayout *layout = _panel->layout();
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : _panel->sizeHint().height();
    const int height = std::max(0, std::min(needed, room.height()));
    const bool scrolls = needed > room.height();
    const int bar = scrolls ? _scroll->verticalScrollBar()->sizeHint().width() : 0;
    const int outer = std::min(width + bar, room.width());
    _scroll->setGeometry(room.x() + (room.width() - outer) / 2, room.y() + (room.height() - height) / 2, outer, height);
}

QRect OverlayDialog::panelArea() const
{
    return _scroll->geometry();
}

void OverlayDialog::relayoutAround(QWidget *inside)
{
    for (QWidget *widget = inside; widget; widget = widget->parentWidget()) {
        if (auto *dialog = qobject_cast<OverlayDialog *>(widget)) {
            if (dialog->isVisible())
                dialog->relayout();
            return;
        }
    }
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
        relayout();
    } else if (watched == _panel && event->type() == QEvent::LayoutRequest && isVisible()) {
        // The content changed (a forget, a USB event): fit it again after the layout has run.
        QMetaObject::invokeMethod(this, &OverlayDialog::relayout, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), plm_colors::kScrim);
}

void OverlayDialog::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (_barrierDismissible && !_scroll->geometry().contains(event->position().toPoint()))
        finish(kDismissed);
}

void OverlayDialog::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second click of the double-click that opened the dialog: it must not close it.
    event->accept();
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

QCoro::Task<int> dialogResult(OverlayDialog *dialog)
{
    // Awaiting the dialog's own signal would lose a result sent from its
    // destructor: the awaiter's delivery dies with the dialog. The relay lives
    // in this coroutine and outlives it.
    DialogResultRelay relay;
    QObject::connect(dialog, &OverlayDialog::finished, &relay, &DialogResultRelay::finished, Qt::DirectConnection);
    const int result = co_await qCoro(&relay, &DialogResultRelay::finished);
    co_return result;
}

} // namespace palimo::app
