#pragma once

#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>

namespace palimo::test {

/// A little X11 client of its own, to move, resize and close another
/// program's window the way a window manager or the user would.
class X11Client {
public:
    X11Client();
    ~X11Client();
    X11Client(const X11Client &) = delete;
    X11Client &operator=(const X11Client &) = delete;

    bool connected() const { return _display != nullptr; }
    /// The first mapped top-level window whose name is `title`.
    std::optional<std::uint64_t> findWindow(const QString &title) const;
    std::optional<QRect> geometry(std::uint64_t window) const;
    void moveResize(std::uint64_t window, const QRect &frame) const;
    /// Asks the window to close (WM_DELETE_WINDOW), as a close button does.
    void requestClose(std::uint64_t window) const;

private:
    void *_display = nullptr;
};

} // namespace palimo::test
