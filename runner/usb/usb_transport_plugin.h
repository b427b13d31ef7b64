#pragma once

#include "engine/dispatch_queue.h"
#include "runner/plugin_support/host_plugin.h"
#include "runner/plugin_support/quit_budget.h"
#include "runner/usb/adb_chooser.h"
#include "runner/usb/adb_device.h"
#include "runner/usb/adb_runner.h"
#include "runner/usb/usb_settings.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace palimo::runner {

/// Host end of `palimo_desk/usb_transport` and `palimo_desk/usb_transport_events`:
/// lists the phones adb sees over USB, installs the reverse tunnel from the
/// phone's port 52743 to the receiver, opens the companion app with the USB
/// pairing link, watches the phone once a second and restores the tunnel after
/// a re-plug.
///
/// Channel handlers and event delivery run on the main thread; every adb
/// command runs on the serial queue `palimo.usb`, also the tunnel's removal
/// when the application quits, which is the last of them. Events that belong
/// to a call are posted before its reply and reach App first. Queued work
/// holds the plugin; the monitor and event delivery hold it weakly, and
/// destroying the plugin cancels the monitor.
class UsbTransportPlugin : public HostPlugin<UsbTransportPlugin> {
public:
    UsbTransportPlugin(AdbLocator locator, QWidget *window);
    ~UsbTransportPlugin();

    /// Creates the plugin, which finds adb with `locator` and shows its
    /// chooser over `window`, and opens its channels; the registrar keeps it.
    static std::shared_ptr<UsbTransportPlugin> registerWith(engine::PluginRegistrar &registrar, AdbLocator locator,
                                                            QWidget *window = nullptr);

    void handle(const engine::MethodCall &call, engine::MethodReply reply);

    /// Main thread, when the application is about to quit: the adb commands
    /// on the queue end early and new ones are refused, then the active
    /// tunnel is removed on the queue, after them, until `turn` expires.
    void removeBeforeQuit(QuitTurn turn);

private:
    using Operation = std::function<engine::Value(UsbTransportPlugin &)>;

    void _perform(engine::MethodReply reply, Operation operation);
    void _emit(engine::ValueMap event) const { postEvent(std::move(event)); }
    void _startUsb(engine::MethodReply reply, const engine::Value &arguments);
    void _stopUsb(engine::MethodReply reply);

    // Work queue only.
    QList<AdbDevice> _listDevices() const;
    QString _runAdb(const QStringList &arguments) const;
    void _startTunnel(const QString &serial, int listenerPort, const QString &pairingUri, const QString &activity);
    void _installReverse(const QString &serial, int listenerPort);
    void _removeActiveReverse(const std::atomic<bool> *abort);
    void _setActiveSerial(std::optional<QString> serial);
    void _startMonitoring();
    void _stopMonitoring();
    void _monitorDevice();

    UsbSettings _settings;
    AdbRunner _runner;
    AdbChooser _chooser;
    std::shared_ptr<engine::DispatchQueue> _workQueue;

    // Written only on the work queue.
    std::shared_ptr<engine::TimerSource> _monitor;
    bool _monitorBusy = false;
    std::optional<int> _activeListenerPort;
    bool _tunnelReady = false;
    std::optional<QString> _activeSerial;
    // Set when the application is about to quit: adb commands on the queue end
    // early, and later ones (the removal at quit excepted) are refused.
    std::atomic<bool> _quitting{false};
};

} // namespace palimo::runner
