#pragma once

#include "playback_bar_rules.h"

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QSlider;
class QVariantAnimation;

namespace palimo::app {

class PlmStatusPill;

/// The floating bar of playback controls. It places itself at the bottom
/// centre of its parent with its size hint, which holds the card and the
/// 18-point gap below it, and follows the parent's size. In a window narrower
/// than its row, the volume slider narrows first, then the row wraps onto
/// more lines, so every control stays whole. Shown, the card is opaque in its place; hidden, it fades out
/// over 180 ms and slides down by 45 % of its height over 220 ms (ease-out
/// cubic), and the bar lets every pointer event through to what lies below.
/// Only the card takes the pointer. With `reduceMotion` both changes are
/// immediate. It keeps no state: `setModel` brings it up to date; the
/// buttons only emit.
class PlaybackBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFadeMs = 180;
    static constexpr int kSlideMs = 220;
    static constexpr double kSlideFraction = 0.45;
    static constexpr int kBottomGap = 18;

    PlaybackBar(bool reduceMotion, QWidget *parent = nullptr);
    ~PlaybackBar() override;

    void setModel(const PlaybackBarModel &model);
    /// Follows the desktop's switch: from now on showing and hiding are
    /// immediate (true) or animated (false).
    void setReduceMotion(bool reduceMotion) { _reduceMotion = reduceMotion; }
    bool reduceMotion() const { return _reduceMotion; }
    /// The more-menu button, placed at the row's end.
    void setMoreMenuButton(QWidget *button);

    double opacity() const;
    /// 0 in place, 1 slid down by 45 % of the height.
    double slide() const { return _slide; }
    bool passesPointerThrough() const;
    /// The card inside the bar, where it stands now.
    QRect cardGeometry() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QPushButton *playButton() const { return _play; }
    QPushButton *stopButton() const { return _stop; }
    QPushButton *muteButton() const { return _mute; }
    QSlider *volumeSlider() const { return _volume; }
    QLabel *volumeFigureLabel() const { return _volumeFigure; }
    QPushButton *recordButton() const { return _record; }
    QPushButton *screenshotButton() const { return _screenshot; }
    PlmStatusPill *transportPill() const { return _transport; }

Q_SIGNALS:
    void playClicked();
    void stopClicked();
    void muteClicked();
    void volumeMoved(double volume);
    void recordClicked();
    void screenshotClicked();
    void pointerEntered();
    void pointerLeft();
    /// The keyboard focus came to one of the bar's controls from outside the bar.
    void focusEntered();
    /// The keyboard focus left the bar's controls for somewhere else (or nowhere).
    void focusLeft();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void _setShown(bool shown);
    void _place();
    void _placeInParent();

    bool _reduceMotion;
    bool _shown = true;
    bool _updating = false;
    double _slide = 0;
    QGraphicsOpacityEffect *_opacity;
    QPropertyAnimation *_fade;
    QVariantAnimation *_slideAnimation;
    QPushButton *_play;
    QPushButton *_stop;
    PlmStatusPill *_transport;
    QPushButton *_mute;
    QSlider *_volume;
    QLabel *_volumeFigure;
    QPushButton *_record;
    QPushButton *_screenshot;
    QLayout *_row;
    QWidget *_card;
    QMetaObject::Connection _focusWatch;
};

} // namespace palimo::app
