#include "window_control.h"

#include "runner/system/video_ratio_frame.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>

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
    const engine::Value *width = argument.find("width");
    const engine::Value *height = argument.find("height");
    if (!width || !height || !width->isNumber() || !height->isNumber())
        return;
    if (!_window || _window->isFullScreen())
        return;
    const QRect outer = _window->frameGeometry();
    auto target = videoRatioFrame(outer, *width->toDouble(), *height->toDouble(), visibleFrameFor(_window));
    if (!target)
        return;
    // The computed frame includes the decorations; geometry() does not.
    const QRect inner = _window->geometry();
    const QMargins decorations(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                               outer.bottom() - inner.bottom());
    auto *animation = new QPropertyAnimation(_window, "geometry", _window);
    animation->setDuration(kResizeAnimationMs);
    animation->setStartValue(inner);
    animation->setEndValue(target->marginsRemoved(decorations));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace palimo::runner
