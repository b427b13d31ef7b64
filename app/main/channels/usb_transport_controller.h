#pragma once

#include "app/main/channels/channel_call_error.h"
#include "app/main/channels/channel_client.h"
#include "app/main/channels/usb_device.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace palimo::app {

/// App's client of the host's USB transport (palimo_desk/usb_transport and
/// its event channel): finds or chooses adb, lists the phones, starts and
/// stops the USB connection, and keeps the state the USB dialog shows.
/// Main thread only. Operations fail with `ChannelCallError` when the host
/// answers with an error; the state is then left as it was at that point.
class UsbTransportController : public ChannelClient {
public:
    static constexpr const char *kMethodChannel = engine::channels::kUsbTransport;
    static constexpr const char *kEventChannel = engine::channels::kUsbTransportEvents;

    explicit UsbTransportController(engine::BinaryMessenger &messenger);
    ~UsbTransportController() override;

    /// Subscribes to the host's events (first call only), then asks for adb.
    QCoro::Task<> initialize();
    /// Lists the phones attached by USB and sets the state from the list.
    QCoro::Task<QList<UsbDevice>> refreshDevices();
    /// Shows the host's adb chooser; true when a path came back.
    QCoro::Task<bool> chooseAdb();
    /// Opens the Platform Tools download page; the host's reply as it came.
    QCoro::Task<engine::MethodResult> openPlatformTools();
    /// Sets up the tunnel and opens the companion app with `pairingUri`; the
    /// outcome arrives as a host event before the reply.
    QCoro::Task<> start(QString serial, int listenerPort, QString pairingUri);
    QCoro::Task<> stop();

    // Public state, read by the USB dialog.
    const std::optional<QString> &adbPath() const { return _adbPath; }
    const QString &state() const { return _state; }
    const std::optional<QString> &message() const { return _message; }
    const QList<UsbDevice> &devices() const { return _devices; }

private:
    /// "findAdb" or "chooseAdb": the path replied, and the state from it.
    QCoro::Task<> _askForAdb(const char *method);
    void handleEvent(const std::string &kind, const engine::Value &event) override;

    std::optional<QString> _adbPath;
    QString _state = QStringLiteral("idle");
    std::optional<QString> _message;
    QList<UsbDevice> _devices;
};

} // namespace palimo::app
