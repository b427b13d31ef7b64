#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace palimo::app {

/// When the playback controls hide by themselves: `delay` after they were last
/// shown, while `allowed` holds, the pointer is not over them, the keyboard
/// focus is not inside them and no menu is open. `hide` is called when the time is up and all of that still holds.
/// Main thread only.
class ControlsAutoHide {
public:
    ControlsAutoHide(std::chrono::milliseconds delay, std::function<bool()> allowed, std::function<void()> hide);
    ~ControlsAutoHide();
    ControlsAutoHide(const ControlsAutoHide &) = delete;
    ControlsAutoHide &operator=(const ControlsAutoHide &) = delete;

    /// Stops a pending hide and, where hiding is allowed, arms it again.
    void schedule();
    /// Stops a pending hide.
    void cancel();
    /// Stops a pending hide and never arms again.
    void end();
    /// A hide is armed and has not fired.
    bool pending() const;
    /// Whether hiding is allowed now (also the pointer, the focus and the menu).
    bool canAutoHideControls() const;

    bool pointerOverControls() const { return _pointerOverControls; }
    /// Entering cancels a pending hide; leaving schedules one.
    void setPointerOverControls(bool over);
    bool focusInControls() const { return _focusInControls; }
    /// The focus entering cancels a pending hide; leaving schedules one.
    void setFocusInControls(bool inside);
    bool menuOpen() const { return _menuOpen; }
    /// The caller then shows the controls or schedules the hide.
    void setMenuOpen(bool open) { _menuOpen = open; }

private:
    std::chrono::milliseconds _delay;
    std::function<bool()> _allowed;
    std::function<void()> _hide;
    std::unique_ptr<QTimer> _controlsHideTimer;
    bool _pointerOverControls = false;
    bool _focusInControls = false;
    bool _menuOpen = false;
    bool _ended = false;
};

} // namespace palimo::app
