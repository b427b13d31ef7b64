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
    if (!allowed() || _ended)
        return;
    if (!_timer) {
        _timer = std::make_unique<QTimer>();
        _timer->setSingleShot(true);
        // The timer dies with this object, so `this` is there when it fires.
        QObject::connect(_timer.get(), &QTimer::timeout, [this] {
            if (allowed())
                _hide();
        });
    }
    _timer->start(_delay);
}

void ControlsAutoHide::cancel()
{
    if (_timer)
        _timer->stop();
}

void ControlsAutoHide::end()
{
    _ended = true;
    cancel();
}

bool ControlsAutoHide::pending() const
{
    return _timer && _timer->isActive();
}

bool ControlsAutoHide::allowed() const
{
    return _allowed() && !_pointerOver && !_menuOpen;
}

void ControlsAutoHide::setPointerOver(bool over)
{
    _pointerOver = over;
    if (over)
        cancel();
    else
        schedule();
}

} // namespace palimo::app
