#pragma once

#include "runner/plugin_support/host_plugin.h"
#include "runner/system/folder_chooser.h"
#include "runner/system/secret_methods.h"
#include "runner/system/secret_store.h"
#include "runner/system/status_menu.h"
#include "runner/system/window_control.h"
#include "runner/system/window_keys.h"

#include <QWidget>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace palimo::runner {

/// Host end of palimo_desk/mac_system: dispatches the channel's methods to
/// the status menu, the window control, the folder chooser, the file
/// revealer and the secrets, and sends App the menu's "menuAction" calls.
/// Main thread only.
class MacSystemPlugin : public HostPlugin<MacSystemPlugin> {
public:
    static constexpr int kStatusTag = StatusMenu::kStatusTag;
    static constexpr int kPlaybackTag = StatusMenu::kPlaybackTag;
    static constexpr int kMuteTag = StatusMenu::kMuteTag;

    /// Creates the plugin with `window`, which it holds weakly, and its channel
    /// on the registrar's messenger; the registrar keeps the plugin. Secrets go
    /// to the Secret Service unless another store is given.
    static std::shared_ptr<MacSystemPlugin> registerWith(engine::PluginRegistrar &registrar, QWidget *window,
                                                         std::shared_ptr<const SecretStore> secrets = {});

    MacSystemPlugin(QWidget *window, std::shared_ptr<const SecretStore> secrets);

    QMenu *menu() const { return _statusMenu.menu(); }
    QSystemTrayIcon *statusItem() const { return _statusMenu.statusItem(); }
    /// The status-menu item with `tag`, or nullptr.
    QAction *itemWithTag(int tag) const { return _statusMenu.itemWithTag(tag); }

    void handle(const engine::MethodCall &call, engine::MethodReply reply);

    // Menu actions.
    void showWindow() { _windowControl.show(); }
    void togglePlayback();
    void toggleMute();
    void quitApp();

private:
    StatusMenu::Actions _menuActions();
    void _chooseRecordingFolder(engine::MethodReply reply);

    QPointer<QWidget> _window;
    WindowControl _windowControl;
    StatusMenu _statusMenu;
    WindowKeys _windowKeys;
    SecretMethods _secrets;
    FolderChooser _folderChooser;
};

} // namespace palimo::runner
