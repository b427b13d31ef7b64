#include "controls_auto_hide.h"

#include <QTimer>

namespace palimo::app {

ControlsAutoHide::ControlsAutoHide(std::chrono::milliseconds delay, std::function<bool()> allowed,
                                   std::function<void()> hide)
    : _delay(delay), _allowed(std::move(allowed)), _hide(std::move(hide))
{}

ControlsAutoHide::~ControlsAutoHide() = default;

void ControlsAutoHide::schedule()
{
    cancel();
    if (!canAutoHideControls() || _ended)
        return;
    if (!_controlsHideTimer) {
        _controlsHideTimer = std::make_unique<QTimer>();
        _controlsHideTimer->setSingleShot(true);
        // The timer dies with this object, so `this` is there when it fires.
        QObject::connect(_controlsHideTimer.get(), &QTimer::timeout, [this] {
            if (canAutoHideControls())
                _hide();
        });
    }
    _controlsHideTimer->start(_delay);
}

void ControlsAutoHide::cancel()
{
    if (_controlsHideTimer)
        _controlsHideTimer->stop();
}

void ControlsAutoHide::end()
{
    _ended = true;
    cancel();
}

bool ControlsAutoHide::pending() const
{
    return _controlsHideTimer && _controlsHideTimer->isActive();
}

bool ControlsAutoHide::canAutoHideControls() const
{
    return _allowed() && !_pointerOverControls && !_focusInControls && !_menuOpen;
}

void ControlsAutoHide::setPointerOverControls(bool over)
{
    _pointerOverControls = over;
    if (over)
        cancel();
    else
        schedule();
}

void ControlsAutoHide::setFocusInControls(bool inside)
{
    _focusInControls = inside;
    if (inside)
        cancel();
    else
        schedule();
}

} // namespace palimo::app
