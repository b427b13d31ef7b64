#include "playback_bar.h"

#include "app/ui/theme/plm_glass_card.h"
#include "app/ui/theme/plm_status_pill.h"
#include "app/ui/theme/plm_widget_kit.h"
#include "app/ui/theme/wrap_row_layout.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegion>
#include <QSlider>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace palimo::app {

namespace {

constexpr int kSliderSteps = 1000;
constexpr int kSliderWidth = 118;
constexpr int kSliderMinWidth = 64;
/// The least room kept between the bar and the window's sides.
constexpr int kSideMargin = 8;

} // namespace

PlaybackBar::PlaybackBar(bool reduceMotion, QWidget *parent)
    : QWidget(parent), _reduceMotion(reduceMotion), _opacity(new QGraphicsOpacityEffect(this)),
      _fade(new QPropertyAnimation(_opacity, "opacity", this)), _slideAnimation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("PlaybackBar"));
    setAttribute(Qt::WA_Hover);
    _opacity->setOpacity(1.0);
    _fade->setDuration(kFadeMs);
    _slideAnimation->setDuration(kSlideMs);
    _slideAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_slideAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _slide = value.toDouble();
        _place();
    });

    auto *card = new QWidget;
    _card = new PlmGlassCard(card, QMargins(12, 6, 12, 6), 28, std::nullopt, this);
    _card->setGraphicsEffect(_opacity);
    auto *row = new WrapRowLayout(card, 4);
    _row = row;

    _play = kit::iconButton(QStringLiteral("play_arrow"), QStringLiteral("Play live stream  Space"), card);
    _stop = kit::iconButton(QStringLiteral("stop"), QStringLiteral("Stop local playback  Space"), card);
    _transport = new PlmStatusPill(QStringLiteral("WI-FI"), kit::kTeal, QStringLiteral("wifi"), card);
    _mute = kit::iconButton(muteIcon(false), muteTooltip(false), card);
    _volume = new QSlider(Qt::Horizontal, card);
    _volume->setRange(0, kSliderSteps);
    // A click on the track moves the volume by a twentieth, as the arrow keys do.
    _volume->setPageStep(kSliderSteps / 20);
    _volume->setAccessibleName(QStringLiteral("Volume"));
    _volume->setStyleSheet(
        QStringLiteral(
            "QSlider::groove:horizontal{height:4px;background:%1;border-radius:2px;}"
            "QSlider::sub-page:horizontal{background:%2;border-radius:2px;}"
            "QSlider::handle:horizontal{background:%3;width:14px;height:14px;margin:-5px 0;border-radius:7px;}")
            .arg(cssColor(plm_colors::kDivider), cssColor(kit::kViolet), cssColor(kit::onSurface())));
    _volumeFigure = kit::text(volumeFigure(1.0), 12, false, kit::kGrey, card);
    _volumeFigure->setFixedWidth(28);
    auto *separator = new QFrame(card);
    separator->setFixedSize(1, 28);
    separator->setStyleSheet(QStringLiteral("background:%1;").arg(cssColor(plm_colors::kDivider)));
    _record = kit::iconButton(recordIcon(false), recordTooltip(false, false), card);
    _screenshot = kit::iconButton(QStringLiteral("photo_camera"), QStringLiteral("Save screenshot"), card);
    // A click leaves the keyboard with the screen, so Space keeps playing and stopping; Tab reaches them,
    // and then Space, Return and Enter press the one that holds the focus.
    for (QPushButton *button : {_play, _stop, _mute, _record, _screenshot})
        button->setFocusPolicy(Qt::TabFocus);

    row->startGroup();
    row->addWidget(_play);
    row->addWidget(_stop);
    row->addWidget(_transport);
    row->startGroup();
    row->addWidget(_mute);
    row->addWidget(_volume);
    row->addWidget(_volumeFigure);
    row->startGroup();
    row->addWidget(separator);
    row->addWidget(_record);
    row->addWidget(_screenshot);
    // The slider gives way first when the window is narrow, then the groups wrap.
    row->setStretchable(_volume, kSliderMinWidth, kSliderWidth);
    row->setSeparator(separator);

    connect(_play, &QPushButton::clicked, this, &PlaybackBar::playClicked);
    connect(_stop, &QPushButton::clicked, this, &PlaybackBar::stopClicked);
    connect(_mute, &QPushButton::clicked, this, &PlaybackBar::muteClicked);
    connect(_record, &QPushButton::clicked, this, &PlaybackBar::recordClicked);
    connect(_screenshot, &QPushButton::clicked, this, &PlaybackBar::screenshotClicked);
    connect(_volume, &QSlider::valueChanged, this, [this](int value) {
        if (!_updating)
            Q_EMIT volumeMoved(static_cast<double>(value) / kSliderSteps);
    });
    if (parent)
        parent->installEventFilter(this);
    _focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        const bool was = old && isAncestorOf(old);
        const bool is = now && isAncestorOf(now);
        if (is && !was)
            Q_EMIT focusEntered();
        else if (was && !is)
            Q_EMIT focusLeft();
    });

    setModel({});
}

PlaybackBar::~PlaybackBar()
{
    // The controls go after this body, the focused one with them: whoever
    // listens must not hear of it while the screen is going away.
    disconnect(_focusWatch);
}

void PlaybackBar::setMoreMenuButton(QWidget *button)
{
    button->setParent(_row->parentWidget());
    button->setFocusPolicy(Qt::TabFocus);
    _row->addWidget(button);
    updateGeometry();
    _placeInParent();
    _place();
}

void PlaybackBar::setModel(const PlaybackBarModel &model)
{
    _updating = true;
    _play->setEnabled(!model.playing);
    _stop->setEnabled(model.playing);
    _transport->set(transportPillText(model.transport), kit::kTeal, transportPillIcon(model.transport));
    kit::setIconButtonGlyph(_mute, muteIcon(model.muted), kit::onSurface());
    _mute->setToolTip(muteTooltip(model.muted));
    _volume->setValue(static_cast<int>(std::lround(std::clamp(model.volume, 0.0, 1.0) * kSliderSteps)));
    _volumeFigure->setText(volumeFigure(model.volume));
    kit::setIconButtonGlyph(_record, recordIcon(model.recording),
                            recordShowsActiveColour(model.recording) ? kit::kRose : kit::onSurface());
    _record->setToolTip(recordTooltip(model.recording, model.waitingForKeyframe));
    _screenshot->setEnabled(model.hasFrame);
    _updating = false;
    updateGeometry();
    _setShown(model.controlsVisible);
    _placeInParent();
    _place();
}

double PlaybackBar::opacity() const
{
    return _opacity->opacity();
}

bool PlaybackBar::passesPointerThrough() const
{
    return testAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize PlaybackBar::sizeHint() const
{
    const QSize card = _card->sizeHint();
    return {card.width(), card.height() + kBottomGap};
}

QSize PlaybackBar::minimumSizeHint() const
{
    const QSize card = _card->minimumSizeHint();
    return {card.width(), card.height() + kBottomGap};
}

QRect PlaybackBar::cardGeometry() const
{
    return _card->geometry();
}

void PlaybackBar::_setShown(bool shown)
{
    if (shown == _shown)
        return;
    _shown = shown;
    // Hidden, the bar cannot be clicked: pointer events reach what lies below.
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    const double opacityTarget = shown ? 1.0 : 0.0;
    const double slideTarget = shown ? 0.0 : 1.0;
    _fade->stop();
    _slideAnimation->stop();
    if (_reduceMotion) {
        _opacity->setOpacity(opacityTarget);
        _slide = slideTarget;
        _place();
        return;
    }
    _fade->setStartValue(_opacity->opacity());
    _fade->setEndValue(opacityTarget);
    _fade->start();
    _slideAnimation->setStartValue(_slide);
    _slideAnimation->setEndValue(slideTarget);
    _slideAnimation->start();
}

void PlaybackBar::_place()
{
    const int cardHeight = std::max(0, height() - kBottomGap);
    const int offset = static_cast<int>(std::lround(_slide * kSlideFraction * cardHeight));
    _card->setGeometry(0, offset, width(), cardHeight);
    // Only the card takes the pointer (and paints); the gap below it does not.
    setMask(QRegion(_card->geometry()));
}

void PlaybackBar::_placeInParent()
{
    QWidget *area = parentWidget();
    if (!area)
        return;
    // As wide as the row wants, within the window; a narrower bar wraps its row and grows in height.
    const int width = std::max(0, std::min(sizeHint().width(), area->width() - 2 * kSideMargin));
    const int height = _card->heightForWidth(width) + kBottomGap;
    setGeometry((area->width() - width) / 2, area->height() - height, width, height);
}

bool PlaybackBar::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange) {
        if (QWidget *area = parentWidget())
            area->installEventFilter(this);
        _placeInParent();
    } else if (event->type() == QEvent::ParentAboutToChange) {
        if (QWidget *area = parentWidget())
            area->removeEventFilter(this);
    } else if (event->type() == QEvent::LayoutRequest) {
        _placeInParent();
    }
    return QWidget::event(event);
}

bool PlaybackBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _placeInParent();
    return QWidget::eventFilter(watched, event);
}

void PlaybackBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _place();
}

void PlaybackBar::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    Q_EMIT pointerEntered();
}

void PlaybackBar::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    Q_EMIT pointerLeft();
}

} // namespace palimo::app
