#pragma once

#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"
#include "runner/system/keychain_secret_store.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace palimo::runner {

/// Host end of palimo_desk/mac_system: the tray item with its status menu,
/// the main window's level, full screen and aspect-ratio resizing, the folder
/// chooser, reveal in the file manager and the secrets. Main thread only.
class MacSystemPlugin : public QObject {
    Q_OBJECT

public:
    static constexpr int kStatusTag = 100;
    static constexpr int kPlaybackTag = 101;
    static constexpr int kMuteTag = 102;
    static constexpr int kResizeAnimationMs = 250;

    /// Creates the channel on the registrar's messenger and the plugin with
    /// `window`, which it holds weakly; the registrar keeps the plugin.
    static std::shared_ptr<MacSystemPlugin> registerWith(engine::PluginRegistrar &registrar, QWidget *window);

    explicit MacSystemPlugin(QWidget *window);
    ~MacSystemPlugin() override;

    QMenu *menu() const { return _menu.get(); }
    QSystemTrayIcon *statusItem() const { return _statusItem.get(); }
    /// The status-menu item with `tag`, or nullptr.
    QAction *itemWithTag(int tag) const;

    void handle(const engine::MethodCall &call, engine::MethodReply reply);

    // Menu actions.
    void showWindow();
    void togglePlayback();
    void toggleMute();
    void quitApp();

private:
    void _buildStatusItem();
    void _setAlwaysOnTop(bool onTop);
    void _toggleFullScreen();
    engine::Value _chooseRecordingFolder();
    void _reveal(const std::string &path);
    void _setItemTitle(int tag, const QString &title);
    void _resizeToAspectRatio(const engine::Value &argument);
    void _handleSecret(const engine::MethodCall &call, engine::MethodReply &reply);

    QPointer<QWidget> _window;
    std::unique_ptr<QMenu> _menu;
    std::unique_ptr<QSystemTrayIcon> _statusItem;
    std::optional<engine::MethodChannel> _channel;
    KeychainSecretStore _secrets;
};

} // namespace palimo::runner
