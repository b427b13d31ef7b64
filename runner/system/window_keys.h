#pragma once

#include <QAction>

#include <functional>
#include <memory>

class QWidget;

namespace palimo::runner {

/// The keys the window handles itself, since the desktop gives no window a
/// full-screen or quit key: F11 toggles full screen and Ctrl+Q quits, as the tray menu's
/// "Quit Palimo" does. They act while the window (or anything inside it,
/// a dialog of App included) has the keyboard focus. The keys go with this
/// object. Main thread.
class WindowKeys {
public:
    WindowKeys(QWidget *window, std::function<void()> toggleFullScreen, std::function<void()> quit);

    QAction *fullScreenAction() const { return _fullScreen.get(); }
    QAction *quitAction() const { return _quit.get(); }

private:
    std::unique_ptr<QAction> _fullScreen;
    std::unique_ptr<QAction> _quit;
};

} // namespace palimo::runner
