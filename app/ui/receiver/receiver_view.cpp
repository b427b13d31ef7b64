#include "receiver_view.h"

#include "app/ui/receiver/glass_notice.h"
#include "app/ui/receiver/receiver_state_block.h"
#include "app/ui/receiver/recording_pill.h"
#include "app/ui/receiver/stats_panel.h"
#include "app/ui/theme/overlay_dialog.h"
#include "app/ui/theme/plm_app_mark.h"
#include "app/ui/theme/plm_backdrop.h"
#include "app/ui/theme/plm_glass_card.h"
#include "app/ui/theme/plm_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace palimo::app {
namespace {

constexpr int kEdge = 18;
constexpr int kHostNoticeBottom = 92;
constexpr int kPairingMargin = 28;
// The least margin at the pairing card's sides, where the window is too
// narrow for the card and the whole margin both.
constexpr int kNarrowestPairingMargin = 12;
// Between the pairing card and the recording pill or the reconnect notice.
constexpr int kLayerGap = 8;

// The pairing card's scroll area, whose view lies between the recording pill
// above and the reconnect notice below: neither ever hides the card, which
// scrolls in the room left between them.
class PairingScrollArea : public QScrollArea {
public:
    void reserve(int top, int bottom) { setViewportMargins(0, top, 0, bottom); }
};

// The page the pairing card scrolls on. The card is centred across it and
// given the page's height less the margins, and centres itself in that; the
// page is never shorter than what the card needs, so a window too small for
// the card scrolls. Where the window is narrow, the side margins give way
// before the card does.
class PairingPage : public QWidget {
public:
    explicit PairingPage(QScrollArea *scroll) : _scroll(scroll)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setCard(QWidget *card)
    {
        _card = card;
        if (card) {
            card->setParent(this);
            card->show();
        }
        changed();
    }

    /// The margins above and below the card.
    void setVerticalMargins(int top, int bottom)
    {
        if (top == _top && bottom == _bottom)
            return;
        _top = top;
        _bottom = bottom;
        changed();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return _top + cardHeight(cardWidth(width)) + _bottom; }
    QSize sizeHint() const override
    {
        const int width = _card ? _card->sizeHint().width() + 2 * kPairingMargin : 0;
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override
    {
        const int width = _card ? _card->minimumSizeHint().width() + 2 * kNarrowestPairingMargin : 0;
        return {width, 0};
    }

protected:
    bool event(QEvent *event) override
    {
        // The card's size hint changed: place it anew and let the scroll area
        // size the page for it.
        if (event->type() == QEvent::LayoutRequest)
            changed();
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    int sideMargin(int width) const
    {
        const int least = _card ? _card->minimumSizeHint().width() : 0;
        return std::clamp((width - least) / 2, kNarrowestPairingMargin, kPairingMargin);
    }
    int cardWidth(int width) const
    {
        if (!_card)
            return 0;
        return std::max(_card->minimumSizeHint().width(),
                        std::min(_card->sizeHint().width(), width - 2 * sideMargin(width)));
    }
    int cardHeight(int width) const
    {
        if (!_card)
            return 0;
        const int height = _card->hasHeightForWidth() ? _card->heightForWidth(width) : -1;
        return height >= 0 ? height : _card->sizeHint().height();
    }
    void place()
    {
        if (!_card)
            return;
        const int width = cardWidth(this->width());
        const int height = std::max(cardHeight(width), this->height() - _top - _bottom);
        _card->setGeometry((this->width() - width) / 2, _top, width, height);
    }
    void changed()
    {
        place();
        updateGeometry();
        QCoreApplication::postEvent(_scroll, new QEvent(QEvent::LayoutRequest));
    }

    QScrollArea *_scroll;
    QPointer<QWidget> _card;
    int _top = kPairingMargin;
    int _bottom = kPairingMargin;
};

/// Centres `card` on an otherwise empty page.
QWidget *centredPage(QWidget *card)
{
    auto *page = new QWidget;
    auto *layout = new QGridLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setRowStretch(0, 1);
    layout->setRowStretch(2, 1);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(2, 1);
    layout->addWidget(card, 1, 1);
    return page;
}

/// Stands for the pairing card until the real one is set: a glass card with
/// the app mark and the name, centred in the room it is given.
QWidget *pairingPlaceholder()
{
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setSpacing(12);
    column->addWidget(new PlmAppMark(68, inner), 0, Qt::AlignHCenter);
    auto *title = new QLabel(QStringLiteral("Palimo"), inner);
    QFont font = title->font();
    font.setPixelSize(22);
    font.setWeight(QFont::ExtraBold);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto *placeholder = new QWidget;
    auto *centred = new QVBoxLayout(placeholder);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addWidget(new PlmGlassCard(inner, QMargins(28, 28, 28, 28), 28, 560), 0, Qt::AlignCenter);
    return placeholder;
}

/// Space on any focused button (the playback bar's, the recording pill, the
/// pairing card's, a dialog's) presses it; the screen's play and stop key acts
/// only while no button holds the focus.
bool spacePressesButton(const QObject *watched, const QEvent *event)
{
    return static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Space &&
           qobject_cast<const QAbstractButton *>(watched) != nullptr;
}

bool inside(const QObject *object, const QWidget *ancestor)
{
    const auto *widget = qobject_cast<const QWidget *>(object);
    return widget && (widget == ancestor || ancestor->isAncestorOf(widget));
}

} // namespace

ReceiverView::ReceiverView(engine::TextureRegistry &textures, QWidget *parent, VideoView::Renderer renderer)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ReceiverView"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, plm_colors::kBlack);
    setPalette(palette);
    setAutoFillBackground(true);

    _video = new VideoView(textures, this, renderer);
    _backdrop = new PlmBackdrop(nullptr, this);
    _pages = new QStackedWidget;
    _pages->setAttribute(Qt::WA_TranslucentBackground);

    _stateBlock = new ReceiverStateBlock;
    _stateCard = new PlmGlassCard(_stateBlock, QMargins(28, 30, 28, 30), 24, 430);
    _pages->addWidget(centredPage(_stateCard));
    _errorBlock = new ReceiverStateBlock;
    _errorCard = new PlmGlassCard(_errorBlock, QMargins(28, 30, 28, 30), 24, 480);
    _pages->addWidget(centredPage(_errorCard));

    _pairingScroll = new PairingScrollArea;
    _pairingScroll->setWidgetResizable(true);
    _pairingScroll->setFrameShape(QFrame::NoFrame);
    // The card takes the window's width from its narrowest up and scrolls
    // only downwards; sideways only a card whose parts cannot narrow that far.
    _pairingScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _pairingPage = new PairingPage(_pairingScroll);
    _pairingScroll->setWidget(_pairingPage);
    _pages->addWidget(_pairingScroll);
    _backdrop->setChild(_pages);
    setPairingCard(pairingPlaceholder());

    _phoneNotice = new GlassNotice(this);
    _hostNotice = new GlassNotice(this);
    _stats = new StatsPanel(this);
    _recordingPill = new RecordingPill(this);
    connect(_recordingPill, &RecordingPill::clicked, this, &ReceiverView::stopRecordingClicked);
    // The reconnect notice says what the screen waits for, below the way onward
    // (the pairing card), and lets every click through to it.
    _reconnectNotice = new GlassNotice(this);
    _reconnectNotice->setObjectName(QStringLiteral("reconnectNotice"));
    _reconnectNotice->set(QStringLiteral("Reconnecting securely…"), QStringLiteral("sync"), plm_colors::kAmber);
    _reconnectNotice->setDetail(QStringLiteral("Waiting for a paired Android device to return"));
    _reconnectNotice->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget *layer :
         {static_cast<QWidget *>(_phoneNotice), static_cast<QWidget *>(_hostNotice), static_cast<QWidget *>(_stats),
          static_cast<QWidget *>(_recordingPill), static_cast<QWidget *>(_reconnectNotice)})
        layer->hide();

    qApp->installEventFilter(this);
    render(ReceiverViewModel{});
}

ReceiverView::~ReceiverView()
{
    qApp->removeEventFilter(this);
}

void ReceiverView::setPairingCard(QWidget *card)
{
    if (_pairingCard) {
        // Off the page it would still be drawn until it is deleted.
        _pairingCard->hide();
        _pairingCard->deleteLater();
    }
    _pairingCard = card;
    static_cast<PairingPage *>(_pairingPage)->setCard(card);
}

void ReceiverView::setPlaybackBar(QWidget *bar)
{
    if (_playbackBar)
        _playbackBar->deleteLater();
    _playbackBar = bar;
    if (bar) {
        bar->setParent(this);
        bar->setVisible(_layers.playbackBar);
    }
    placeLayers();
}

void ReceiverView::render(const ReceiverViewModel &model)
{
    using receiver_rules::content;
    // A layer that goes away with the focus on one of its buttons (the
    // pairing card, the recording pill, the playback bar) would pass the focus
    // to the next button on the screen, and Space would press that button
    // instead of playing or stopping: the screen takes the focus back.
    QWidget *const focusedLayer = layerHoldingFocus();
    _content = content(model);
    _layers = receiver_rules::layers(model);

    const bool video = _content == ReceiverContent::Video;
    _video->setFrame(video ? model.textureId : std::nullopt,
                     video ? QSize(int(*model.width), int(*model.height)) : QSize());
    _video->setDisplayMode(video_rules::displayMode(model.displayMode));
    // An OpenGL surface stays shown (under the backdrop) from the start, so
    // that its context and shader are made then and not at the first picture.
    _video->setVisible(video || _video->usesOpenGl());
    _backdrop->setVisible(!video);
    switch (_content) {
    case ReceiverContent::PlaybackStopped:
        _stateBlock->set(plm_colors::kAmber, QStringLiteral("Press Play to resume at the next live keyframe."),
                         QStringLiteral("stop_circle"), QStringLiteral("Playback stopped"));
        _pages->setCurrentIndex(0);
        break;
    case ReceiverContent::WaitingForVideo:
        _stateBlock->set(plm_colors::kSky, QStringLiteral("Waiting for video configuration and the next keyframe…"),
                         QStringLiteral("hourglass_empty"), QStringLiteral("Connected securely"));
        _pages->setCurrentIndex(0);
        break;
    case ReceiverContent::Error:
        _errorBlock->set(plm_colors::kRose, receiver_rules::errorText(model).value_or(QString()),
                         QStringLiteral("error_outline"), QStringLiteral("Unable to display stream"));
        _pages->setCurrentIndex(1);
        break;
    case ReceiverContent::PairingCard:
        _pages->setCurrentIndex(2);
        break;
    case ReceiverContent::Video:
        break;
    }

    if (model.androidAudioStatus)
        _phoneNotice->set(*model.androidAudioStatus, QStringLiteral("phone_android"), plm_colors::kTeal);
    if (model.audioStatus)
        _hostNotice->set(*model.audioStatus, QStringLiteral("equalizer"), plm_colors::kAmber);
    if (_layers.statsPanel)
        _stats->setRows(receiver_rules::statsRows(*model.streamStats, model.transport));
    if (_layers.recordingPill) {
        const LabelWithIcon pill = receiver_rules::recordingPill(model);
        _recordingPill->set(pill.text, pill.icon);
    }
    _phoneNotice->setVisible(_layers.phoneAudioNotice);
    _hostNotice->setVisible(_layers.hostAudioNotice);
    _stats->setVisible(_layers.statsPanel);
    _recordingPill->setVisible(_layers.recordingPill);
    _reconnectNotice->setVisible(_layers.reconnectOverlay);
    if (_playbackBar)
        _playbackBar->setVisible(_layers.playbackBar);
    placeLayers();
    if (focusedLayer && !focusedLayer->isVisible())
        setFocus(Qt::OtherFocusReason);
}

QWidget *ReceiverView::layerHoldingFocus() const
{
    QWidget *focus = QApplication::focusWidget();
    for (QWidget *layer : {_pairingPage, static_cast<QWidget *>(_recordingPill), _playbackBar.data()})
        if (layer && focus && (focus == layer || layer->isAncestorOf(focus)))
            return layer;
    return nullptr;
}

void ReceiverView::renderRecordingPill(const ReceiverViewModel &model)
{
    if (!_layers.recordingPill)
        return;
    const LabelWithIcon pill = receiver_rules::recordingPill(model);
    _recordingPill->set(pill.text, pill.icon);
    placeRecordingPill();
}

void ReceiverView::placeRecordingPill()
{
    const QRect area = rect();
    const int pillWidth = std::min(_recordingPill->sizeHint().width(), std::max(0, area.width() - 2 * kEdge));
    _recordingPill->setGeometry((area.width() - pillWidth) / 2, kEdge, pillWidth, _recordingPill->height());
}

QWidget &ReceiverView::reconnectOverlay() const
{
    return *_reconnectNotice;
}

int ReceiverView::bottomTaken() const
{
    int taken = 0;
    if (_playbackBar && _playbackBar->isVisible())
        taken = std::max(taken, height() - _playbackBar->y());
    if (_hostNotice->isVisible())
        taken = std::max(taken, height() - _hostNotice->y());
    return taken;
}

void ReceiverView::placeLayers()
{
    const QRect area = rect();
    _video->setGeometry(area);
    _backdrop->setGeometry(area);
    // The pairing card lies between the recording pill and the reconnect
    // notice: the scroll area's view ends at each that is shown, and a window
    // too small for the card scrolls in what is left. The card keeps its
    // margin from the window's edges; beside a pill or notice the room kept
    // for it is margin enough. Every notice keeps clear of the window's sides.
    for (GlassNotice *notice : {_phoneNotice, _hostNotice, _reconnectNotice})
        notice->setMaximumBoxWidth(area.width() - 2 * kEdge);
    _reconnectNotice->adjustSize();
    const QRect noticeBox = _reconnectNotice->boxRect();
    _reconnectNotice->moveBox(
        QPoint((area.width() - noticeBox.width()) / 2, area.height() - kEdge - noticeBox.height()));
    const int noticeRoom = _layers.reconnectOverlay ? kEdge + noticeBox.height() + kLayerGap : 0;
    const int pillRoom = _layers.recordingPill ? kEdge + _recordingPill->height() + kLayerGap : 0;
    static_cast<PairingScrollArea *>(_pairingScroll)->reserve(pillRoom, noticeRoom);
    static_cast<PairingPage *>(_pairingPage)
        ->setVerticalMargins(std::max(0, kPairingMargin - pillRoom), std::max(0, kPairingMargin - noticeRoom));
    // State cards take their full width while the window has room for it.
    const int room = std::max(0, area.width() - 48);
    _stateCard->setFixedWidth(std::min(430 + 2 * PlmGlassCard::kShadow, room));
    _errorCard->setFixedWidth(std::min(480 + 2 * PlmGlassCard::kShadow, room));

    _phoneNotice->adjustSize();
    _phoneNotice->moveBox(QPoint(kEdge, kEdge));
    _hostNotice->adjustSize();
    // Above the playback bar, also when a narrow window wraps the bar onto two lines.
    int hostNoticeBottom = kHostNoticeBottom;
    if (_playbackBar && _layers.playbackBar)
        hostNoticeBottom = std::max(hostNoticeBottom, area.height() - _playbackBar->y() + kEdge / 2);
    _hostNotice->moveBox(QPoint(kEdge, area.height() - hostNoticeBottom - _hostNotice->boxRect().height()));
    _stats->moveBox(QPoint(area.width() - kEdge - _stats->boxRect().width(), kEdge));
    placeRecordingPill();
    // The playback bar places itself at the bottom centre.

    // Bottom to top: content, notices, stats, reconnect notice, pill, bar. The
    // pill stays clickable above all, so a recording can be stopped while the
    // phone is gone.
    for (QWidget *layer :
         {static_cast<QWidget *>(_phoneNotice), static_cast<QWidget *>(_hostNotice), static_cast<QWidget *>(_stats),
          static_cast<QWidget *>(_reconnectNotice), static_cast<QWidget *>(_recordingPill)})
        layer->raise();
    if (_playbackBar)
        _playbackBar->raise();
    // Open dialogs stay above every layer (oldest first, so the newest is on
    // top): a layer that appears while one is open must not cover it or take
    // its clicks.
    for (OverlayDialog *dialog : OverlayDialog::openDialogs(this))
        dialog->raise();
}

void ReceiverView::resizeEvent(QResizeEvent *)
{
    placeLayers();
}

void ReceiverView::showEvent(QShowEvent *)
{
    // The screen takes the keyboard when it is shown.
    setFocus(Qt::OtherFocusReason);
}

bool ReceiverView::keysBlocked() const
{
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return true;
    if (_keysBlocked && _keysBlocked())
        return true;
    // A dialog drawn over the screen holds the focus inside itself.
    for (QWidget *widget = QApplication::focusWidget(); widget && widget != this; widget = widget->parentWidget()) {
        if (qobject_cast<OverlayDialog *>(widget))
            return true;
    }
    return false;
}

bool ReceiverView::handleKey(QKeyEvent *event)
{
    const auto intent = receiver_rules::shortcut(event->key(), event->modifiers(), keysBlocked());
    if (!intent)
        return false;
    Q_EMIT shortcutTriggered(*intent);
    return true;
}

void ReceiverView::keyPressEvent(QKeyEvent *event)
{
    if (!handleKey(event))
        QWidget::keyPressEvent(event);
}

bool ReceiverView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        if (inside(watched, this))
            Q_EMIT pointerMoved();
        break;
    case QEvent::KeyPress:
        // Keys focused on a child still belong to the screen, except Space on a
        // focused button, which presses it as everywhere on the desktop.
        if (watched != this && inside(watched, this) && !spacePressesButton(watched, event) &&
            handleKey(static_cast<QKeyEvent *>(event)))
            return true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace palimo::app
