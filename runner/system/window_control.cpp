#include "window_control.h"

#include "runner/plugin_support/channel_arguments.h"
#include "runner/system/video_ratio_frame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include <utility>

namespace palimo::runner {

namespace {
QRect visibleFrameFor(QWidget *window)
{
    QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}
} // namespace

// Tells the control when the window has left full screen, however it left.
class WindowControl::FullScreenWatch : public QObject {
public:
    explicit FullScreenWatch(WindowControl &control) : _control(control) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowStateChange) {
            auto *window = static_cast<QWidget *>(watched);
            const auto old = static_cast<QWindowStateChangeEvent *>(event)->oldState();
            if (old.testFlag(Qt::WindowFullScreen) && !window->isFullScreen())
                // The window system settles the normal frame after the state change.
                QTimer::singleShot(0, this, [this] { _control._leftFullScreen(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    WindowControl &_control;
};

WindowControl::WindowControl(QWidget *window) : _window(window), _watch(std::make_unique<FullScreenWatch>(*this))
{
    if (window)
        window->installEventFilter(_watch.get());
}

WindowControl::~WindowControl()
{
    if (_window)
        _window->removeEventFilter(_watch.get());
}

void WindowControl::setAlwaysOnTop(bool onTop)
{
    if (!_window)
        return;
    if (_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    // Changing a window flag hides the window; show it again where it was.
    const bool visible = _window->isVisible();
    _window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible)
        _window->show();
}

void WindowControl::toggleFullScreen()
{
    if (!_window)
        return;
    if (_window->isFullScreen())
        _window->showNormal();
    else
        _window->showFullScreen();
}

void WindowControl::show()
{
    if (!_window)
        return;
    if (_window->isMinimized())
        _window->showNormal();
    else
        _window->show();
    _window->raise();
    _window->activateWindow();
}

void WindowControl::resizeToAspectRatio(const engine::Value &argument)
{
    const ChannelArguments entries(argument);
    const auto width = entries.number("width");
    const auto height = entries.number("height");
    if (!width || !height || !_window)
        return;
    const QSizeF video(*width, *height);
    if (_window->isFullScreen()) {
        if (video.width() > 0 && video.height() > 0)
            _heldVideoSize = video;
        return;
    }
    _heldVideoSize.reset();
    _animateTo(video, _window->frameGeometry());
}

void WindowControl::_leftFullScreen()
{
    const std::optional<QSizeF> video = std::exchange(_heldVideoSize, std::nullopt);
    if (!video || !_window || _window->isFullScreen())
        return;
    // The frame the window had before full screen is the one to reshape.
    const QRect inner = _window->geometry();
    const QRect outer = _window->frameGeometry();
    const QRect normal = _window->normalGeometry().isValid() ? _window->normalGeometry() : inner;
    _animateTo(*video, normal.marginsAdded(QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                                                    outer.right() - inner.right(), outer.bottom() - inner.bottom())));
}

void WindowControl::_animateTo(QSizeF video, const QRect &outer)
{
    auto target = videoRatioFrame(outer, video.width(), video.height(), visibleFrameFor(_window));
    if (!target)
        return;
    // The computed frame includes the decorations; geometry() does not.
    const QRect inner = _window->geometry();
    const QRect frame = _window->frameGeometry();
    const QMargins decorations(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                               frame.bottom() - inner.bottom());
    auto *animation = new QPropertyAnimation(_window, "geometry", _window);
    animation->setDuration(kResizeAnimationMs);
    animation->setStartValue(inner);
    animation->setEndValue(target->marginsRemoved(decorations));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace palimo::runner
