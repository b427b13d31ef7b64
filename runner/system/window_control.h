#pragma once

#include "engine/value.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <memory>
#include <optional>

namespace palimo::runner {

/// What the system channel does to the main window: its level, full screen,
/// showing it, and the animated resize to a video's aspect ratio. Holds the
/// window weakly; every operation does nothing once it is gone. Main thread.
///
/// A resize asked for while the window is in full screen is held (the latest
/// one) and carried out when the window leaves full screen, so it comes back
/// in the shape of the video that plays now, not of the one before.
class WindowControl {
public:
    static constexpr int kResizeAnimationMs = 250;

    explicit WindowControl(QWidget *window);
    ~WindowControl();
    WindowControl(const WindowControl &) = delete;
    WindowControl &operator=(const WindowControl &) = delete;

    void setAlwaysOnTop(bool onTop);
    void toggleFullScreen();
    void show();
    /// `argument`: {"width": number, "height": number}; anything else, or a
    /// window in full screen, leaves the window as it is.
    void resizeToAspectRatio(const engine::Value &argument);

private:
    class FullScreenWatch;

    void _leftFullScreen();
    void _animateTo(QSizeF video, const QRect &outer);

    QPointer<QWidget> _window;
    std::optional<QSizeF> _heldVideoSize;
    std::unique_ptr<FullScreenWatch> _watch;
};

} // namespace palimo::runner
