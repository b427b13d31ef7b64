#pragma once

#include "engine/value.h"

#include <QPointer>
#include <QWidget>

namespace palimo::runner {

/// What the system channel does to the main window: its level, full screen,
/// showing it, and the animated resize to a video's aspect ratio. Holds the
/// window weakly; every operation does nothing once it is gone. Main thread.
class WindowControl {
public:
    static constexpr int kResizeAnimationMs = 250;

    explicit WindowControl(QWidget *window) : _window(window) {}

    void setAlwaysOnTop(bool onTop);
    void toggleFullScreen();
    void show();
    /// `argument`: {"width": number, "height": number}; anything else, or a
    /// window in full screen, leaves the window as it is.
    void resizeToAspectRatio(const engine::Value &argument);

private:
    QPointer<QWidget> _window;
};

} // namespace palimo::runner
