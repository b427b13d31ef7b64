#include "x11_pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace palimo::test {

bool clickOnDisplay(const QPoint &rootPosition)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    const bool available = XTestQueryExtension(display, &event, &error, &major, &minor);
    if (available) {
        XTestFakeMotionEvent(display, -1, rootPosition.x(), rootPosition.y(), CurrentTime);
        XTestFakeButtonEvent(display, Button1, True, CurrentTime);
        XTestFakeButtonEvent(display, Button1, False, CurrentTime);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return available;
}

bool pressKeyOnDisplay(const QPoint &rootPosition, unsigned long keysym)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    const bool available = XTestQueryExtension(display, &event, &error, &major, &minor);
    if (available) {
        const KeyCode key = XKeysymToKeycode(display, keysym);
        XTestFakeMotionEvent(display, -1, rootPosition.x(), rootPosition.y(), CurrentTime);
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return available;
}

} // namespace palimo::test
