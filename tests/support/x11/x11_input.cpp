#include "x11_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <functional>

namespace palimo::test {

namespace {

bool withTest(const std::function<void(Display *)> &act)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    const bool available = XTestQueryExtension(display, &event, &error, &major, &minor);
    if (available) {
        act(display);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return available;
}

} // namespace

bool movePointerOnDisplay(const QPoint &rootPosition)
{
    return withTest(
        [&](Display *display) { XTestFakeMotionEvent(display, -1, rootPosition.x(), rootPosition.y(), CurrentTime); });
}

bool clickOnDisplay(const QPoint &rootPosition)
{
    return withTest([&](Display *display) {
        XTestFakeMotionEvent(display, -1, rootPosition.x(), rootPosition.y(), CurrentTime);
        XTestFakeButtonEvent(display, Button1, True, CurrentTime);
        XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    });
}

bool pressKeyOnDisplay(const QPoint &rootPosition, unsigned long keysym)
{
    return withTest([&](Display *display) {
        const KeyCode key = XKeysymToKeycode(display, keysym);
        XTestFakeMotionEvent(display, -1, rootPosition.x(), rootPosition.y(), CurrentTime);
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XTestFakeKeyEvent(display, key, False, CurrentTime);
    });
}

} // namespace palimo::test
