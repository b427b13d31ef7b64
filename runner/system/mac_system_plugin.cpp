#include "mac_system_plugin.h"

#include "runner/system/video_ratio_frame.h"
#include "runner/system/status_icon.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QUrl>

namespace palimo::runner {

using engine::MethodCall;
using engine::MethodReply;
using engine::Value;

namespace {
const QString kWaitingForAndroid = QStringLiteral("Waiting for Android");

QRect visibleFrameFor(QWidget *window)
{
    QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}
} // namespace

std::shared_ptr<MacSystemPlugin> MacSystemPlugin::registerWith(engine::PluginRegistrar &registrar, QWidget *window)
{
    auto plugin = std::make_shared<MacSystemPlugin>(window);
    plugin->_channel.emplace(registrar.messenger(), "palimo_desk/mac_system");
    MacSystemPlugin *raw = plugin.get();
    plugin->_channel->setMethodCallHandler(
        [raw](const MethodCall &call, MethodReply reply) { raw->handle(call, std::move(reply)); });
    registrar.keep(plugin);
    return plugin;
}

MacSystemPlugin::MacSystemPlugin(QWidget *window) : _window(window)
{
    _buildStatusItem();
}

MacSystemPlugin::~MacSystemPlugin()
{
    if (_channel)
        _channel->setMethodCallHandler({});
}

void MacSystemPlugin::_buildStatusItem()
{
    _menu = std::make_unique<QMenu>();
    auto addItem = [this](const QString &title, int tag, void (MacSystemPlugin::*action)()) {
        QAction *item = _menu->addAction(title);
        if (tag)
            item->setData(tag);
        if (action)
            connect(item, &QAction::triggered, this, action);
        else
            item->setEnabled(false); // an item without an action shows disabled
        return item;
    };
    addItem(kWaitingForAndroid, kStatusTag, nullptr);
    _menu->addSeparator();
    addItem(QStringLiteral("Stop Playback"), kPlaybackTag, &MacSystemPlugin::togglePlayback);
    addItem(QStringLiteral("Mute"), kMuteTag, &MacSystemPlugin::toggleMute);
    _menu->addSeparator();
    addItem(QStringLiteral("Show Palimo"), 0, &MacSystemPlugin::showWindow);
    QAction *quit = addItem(QStringLiteral("Quit Palimo"), 0, &MacSystemPlugin::quitApp);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::WidgetWithChildrenShortcut);

    _statusItem = std::make_unique<QSystemTrayIcon>();
    _statusItem->setIcon(statusIcon());
    _statusItem->setToolTip(QStringLiteral("Palimo"));
    _statusItem->setContextMenu(_menu.get());
    if (QSystemTrayIcon::isSystemTrayAvailable())
        _statusItem->show();
}

QAction *MacSystemPlugin::itemWithTag(int tag) const
{
    if (!_menu)
        return nullptr;
    for (QAction *item : _menu->actions()) {
        if (item->data().isValid() && item->data().toInt() == tag)
            return item;
    }
    return nullptr;
}

void MacSystemPlugin::handle(const MethodCall &call, MethodReply reply)
{
    const std::string &method = call.method;
    const Value &argument = call.arguments;
    if (method == "getSecret" || method == "setSecret" || method == "deleteSecret") {
        _handleSecret(call, reply);
    } else if (method == "setAlwaysOnTop") {
        _setAlwaysOnTop(argument.isBool() && argument.asBool());
        reply.success();
    } else if (method == "toggleFullScreen") {
        _toggleFullScreen();
        reply.success();
    } else if (method == "chooseRecordingFolder") {
        reply.success(_chooseRecordingFolder());
    } else if (method == "reveal") {
        if (argument.isString())
            _reveal(argument.asString());
        reply.success();
    } else if (method == "setMenuStatus") {
        _setItemTitle(kStatusTag,
                      argument.isString() ? QString::fromStdString(argument.asString()) : kWaitingForAndroid);
        reply.success();
    } else if (method == "setMenuPlayback") {
        const bool playing = argument.isBool() ? argument.asBool() : true;
        _setItemTitle(kPlaybackTag, playing ? QStringLiteral("Stop Playback") : QStringLiteral("Play"));
        reply.success();
    } else if (method == "setMenuMuted") {
        const bool muted = argument.isBool() && argument.asBool();
        _setItemTitle(kMuteTag, muted ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
        reply.success();
    } else if (method == "resizeToAspectRatio") {
        // Reply first: the animation runs on after the call is answered.
        reply.success();
        _resizeToAspectRatio(argument);
    } else {
        reply.notImplemented();
    }
}

void MacSystemPlugin::_handleSecret(const MethodCall &call, MethodReply &reply)
{
    const Value &argument = call.arguments;
    if (call.method == "setSecret") {
        const Value *key = argument.find("key");
        const Value *value = argument.find("value");
        if (!key || !value || !key->isString() || !value->isString()) {
            reply.error("ARGUMENT", "Missing key/value");
            return;
        }
        if (auto failure = _secrets.writeSecret(key->asString(), value->asString()))
            reply.error("KEYCHAIN", *failure);
        else
            reply.success();
        return;
    }
    if (!argument.isString()) {
        reply.error("ARGUMENT", "Missing key");
        return;
    }
    if (call.method == "getSecret") {
        auto secret = _secrets.readSecret(argument.asString());
        reply.success(secret ? Value(*secret) : Value());
    } else {
        _secrets.deleteSecret(argument.asString());
        reply.success();
    }
}

void MacSystemPlugin::_setAlwaysOnTop(bool onTop)
{
    if (!_window)
        return;
    if (_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    // Changing a window flag hides the window; show it again where it was.
    const bool visible = _window->isVisible();
    _window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible)
        _window->show();
}

void MacSystemPlugin::_toggleFullScreen()
{
    if (!_window)
        return;
    if (_window->isFullScreen())
        _window->showNormal();
    else
        _window->showFullScreen();
}

Value MacSystemPlugin::_chooseRecordingFolder()
{
    QFileDialog panel(_window);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    if (panel.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = panel.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return {};
    return QDir::cleanPath(chosen.first()).toStdString();
}

void MacSystemPlugin::_reveal(const std::string &path)
{
    const QString filePath = QString::fromStdString(path);
    const QUrl fileUrl = QUrl::fromLocalFile(filePath);
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    message << QStringList{fileUrl.toString()} << QString();
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, filePath] {
        watcher->deleteLater();
        if (watcher->isError()) // no file manager on the bus: open the folder instead
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
    });
}

void MacSystemPlugin::_setItemTitle(int tag, const QString &title)
{
    if (QAction *item = itemWithTag(tag))
        item->setText(title);
}

void MacSystemPlugin::_resizeToAspectRatio(const Value &argument)
{
    const Value *width = argument.find("width");
    const Value *height = argument.find("height");
    if (!width || !height || !width->isNumber() || !height->isNumber())
        return;
    if (!_window || _window->isFullScreen())
        return;
    const QRect outer = _window->frameGeometry();
    auto target = videoRatioFrame(outer, *width->toDouble(), *height->toDouble(), visibleFrameFor(_window));
    if (!target)
        return;
    // The computed frame includes the decorations; geometry() does not.
    const QRect inner = _window->geometry();
    const QMargins decorations(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                               outer.bottom() - inner.bottom());
    const QRect targetGeometry = target->marginsRemoved(decorations);
    auto *animation = new QPropertyAnimation(_window, "geometry", _window);
    animation->setDuration(kResizeAnimationMs);
    animation->setStartValue(inner);
    animation->setEndValue(targetGeometry);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MacSystemPlugin::showWindow()
{
    if (!_window)
        return;
    if (_window->isMinimized())
        _window->showNormal();
    else
        _window->show();
    _window->raise();
    _window->activateWindow();
}

void MacSystemPlugin::togglePlayback()
{
    if (_channel)
        _channel->invokeMethodWithoutReply("menuAction", "togglePlayback");
}

void MacSystemPlugin::toggleMute()
{
    if (_channel)
        _channel->invokeMethodWithoutReply("menuAction", "toggleMute");
}

void MacSystemPlugin::quitApp()
{
    QCoreApplication::quit();
}

} // namespace palimo::runner
