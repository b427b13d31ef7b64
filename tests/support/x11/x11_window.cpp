#include "x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>

namespace palimo::test {

namespace {
Display *dpy(void *display)
{
    return static_cast<Display *>(display);
}

bool hasTitle(Display *display, Window window, const QString &title)
{
    XTextProperty property;
    if (!XGetWMName(display, window, &property) || !property.value)
        return false;
    const QString name =
        QString::fromUtf8(reinterpret_cast<const char *>(property.value), static_cast<int>(property.nitems));
    XFree(property.value);
    return name == title;
}
} // namespace

X11Client::X11Client() : _display(XOpenDisplay(nullptr)) {}

X11Client::~X11Client()
{
    if (_display)
        XCloseDisplay(dpy(_display));
}

std::optional<std::uint64_t> X11Client::findWindow(const QString &title) const
{
    Display *display = dpy(_display);
    std::optional<std::uint64_t> found;
    std::function<void(Window, int)> visit = [&](Window window, int depth) {
        if (found || depth > 3)
            return;
        XWindowAttributes attributes;
        if (depth > 0 && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
            hasTitle(display, window, title)) {
            found = window;
            return;
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return;
        for (unsigned int i = 0; i < count; ++i)
            visit(children[i], depth + 1);
        if (children)
            XFree(children);
    };
    visit(DefaultRootWindow(display), 0);
    return found;
}

std::optional<QRect> X11Client::geometry(std::uint64_t window) const
{
    Display *display = dpy(_display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

void X11Client::moveResize(std::uint64_t window, const QRect &frame) const
{
    Display *display = dpy(_display);
    XMoveResizeWindow(display, window, frame.x(), frame.y(), static_cast<unsigned>(frame.width()),
                      static_cast<unsigned>(frame.height()));
    XFlush(display);
}

void X11Client::requestClose(std::uint64_t window) const
{
    Display *display = dpy(_display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

} // namespace palimo::test
