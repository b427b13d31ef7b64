#include "mac_system_plugin.h"

#include "engine/channel_names.h"
#include "runner/system/file_revealer.h"
#include "runner/system/secret_service_store.h"

#include <QCoreApplication>

namespace palimo::runner {

using engine::MethodCall;
using engine::MethodReply;
using engine::Value;

std::shared_ptr<MacSystemPlugin> MacSystemPlugin::registerWith(engine::PluginRegistrar &registrar, QWidget *window,
                                                               std::shared_ptr<const SecretStore> secrets)
{
    return attach(registrar, std::make_shared<MacSystemPlugin>(window, std::move(secrets)),
                  {engine::channels::kSystem});
}

MacSystemPlugin::MacSystemPlugin(QWidget *window, std::shared_ptr<const SecretStore> secrets)
    : _window(window), _windowControl(window), _statusMenu(_menuActions()),
      _windowKeys(
          window, [this] { _windowControl.toggleFullScreen(); }, [this] { quitApp(); }),
      _secrets(secrets ? std::move(secrets) : std::make_shared<SecretServiceStore>())
{}

StatusMenu::Actions MacSystemPlugin::_menuActions()
{
    // The menu belongs to this plugin and goes with it: `this` stays valid.
    return StatusMenu::Actions{
        .togglePlayback = [this] { togglePlayback(); },
        .toggleMute = [this] { toggleMute(); },
        .showWindow = [this] { showWindow(); },
        .quit = [this] { quitApp(); },
    };
}

void MacSystemPlugin::handle(const MethodCall &call, MethodReply reply)
{
    const std::string &method = call.method;
    const Value &argument = call.arguments;
    if (SecretMethods::handles(method)) {
        _secrets.handle(call, std::move(reply));
    } else if (method == "setAlwaysOnTop") {
        _windowControl.setAlwaysOnTop(argument.isBool() && argument.asBool());
        reply.success();
    } else if (method == "toggleFullScreen") {
        _windowControl.toggleFullScreen();
        reply.success();
    } else if (method == "chooseRecordingFolder") {
        _chooseRecordingFolder(std::move(reply));
    } else if (method == "reveal") {
        if (!argument.isString()) {
            reply.success();
            return;
        }
        // Answered once the file manager (or the folder's opening) has
        // answered, so that App can tell the user where the file is when
        // nothing could show it.
        auto pending = std::make_shared<MethodReply>(std::move(reply));
        const std::string path = argument.asString();
        FileRevealer::reveal(path, [pending, path](bool shown) {
            if (shown)
                pending->success();
            else
                pending->error("fileManagerUnavailable", "No file manager could show " + path, Value(path));
        });
    } else if (method == "setMenuStatus") {
        _statusMenu.setItemTitle(kStatusTag, argument.isString() ? QString::fromStdString(argument.asString())
                                                                 : StatusMenu::kWaitingForAndroid);
        reply.success();
    } else if (method == "setMenuPlayback") {
        const bool playing = argument.isBool() ? argument.asBool() : true;
        _statusMenu.setItemTitle(kPlaybackTag, playing ? QStringLiteral("Stop Playback") : QStringLiteral("Play"));
        reply.success();
    } else if (method == "setMenuMuted") {
        const bool muted = argument.isBool() && argument.asBool();
        _statusMenu.setItemTitle(kMuteTag, muted ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
        reply.success();
    } else if (method == "resizeToAspectRatio") {
        // Reply first: the animation runs on after the call is answered.
        reply.success();
        _windowControl.resizeToAspectRatio(argument);
    } else {
        reply.notImplemented();
    }
}

void MacSystemPlugin::_chooseRecordingFolder(MethodReply reply)
{
    // The panel answers on a later turn; the reply waits for it.
    auto shared = std::make_shared<MethodReply>(std::move(reply));
    _folderChooser.choose(_window, [shared](Value folder) { shared->success(std::move(folder)); });
}

void MacSystemPlugin::togglePlayback()
{
    if (auto *channel = methodChannel())
        channel->invokeMethodWithoutReply("menuAction", "togglePlayback");
}

void MacSystemPlugin::toggleMute()
{
    if (auto *channel = methodChannel())
        channel->invokeMethodWithoutReply("menuAction", "toggleMute");
}

void MacSystemPlugin::quitApp()
{
    QCoreApplication::quit();
}

} // namespace palimo::runner
