#pragma once

#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace palimo::runner {

/// The tray item and its status menu: a disabled status line, "Stop
/// Playback"/"Play", "Mute"/"Unmute", "Show Palimo" and "Quit Palimo"
/// (Ctrl+Q). Main thread only.
class StatusMenu {
public:
    static constexpr int kStatusTag = 100;
    static constexpr int kPlaybackTag = 101;
    static constexpr int kMuteTag = 102;
    static inline const QString kWaitingForAndroid = QStringLiteral("Waiting for Android");

    struct Actions {
        std::function<void()> togglePlayback;
        std::function<void()> toggleMute;
        std::function<void()> showWindow;
        std::function<void()> quit;
    };

    explicit StatusMenu(Actions actions);
    ~StatusMenu();

    QMenu *menu() const { return _menu.get(); }
    QSystemTrayIcon *statusItem() const { return _statusItem.get(); }
    /// The menu item with `tag`, or nullptr.
    QAction *itemWithTag(int tag) const;
    void setItemTitle(int tag, const QString &title);

private:
    std::unique_ptr<QMenu> _menu;
    std::unique_ptr<QSystemTrayIcon> _statusItem;
};

} // namespace palimo::runner
