// A stand-in App for the real program: it records the access units of a file
// through the recorder channel and, once they are all sent, closes the window
// as a user would, while the recording is still running. Given a phone's
// serial, it also sets up the USB tunnel first and closes only once it is up.

#include "engine/app_entry.h"
#include "engine/channel_names.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"

#include <QFile>
#include <QTimer>

#include <QWidget>
#include <cstdio>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

struct Unit {
    std::vector<std::uint8_t> bytes;
    bool keyFrame = false;
};

// Each unit: one key-frame byte, a 4-byte big-endian length, the bytes.
std::vector<Unit> readUnits(const QString &path)
{
    QFile file(path);
    std::vector<Unit> units;
    if (!file.open(QIODevice::ReadOnly))
        return units;
    const QByteArray data = file.readAll();
    qsizetype at = 0;
    while (at + 5 <= data.size()) {
        const auto *p = reinterpret_cast<const std::uint8_t *>(data.constData() + at);
        const std::uint32_t length = (std::uint32_t{p[1]} << 24) | (std::uint32_t{p[2]} << 16) |
                                     (std::uint32_t{p[3]} << 8) | std::uint32_t{p[4]};
        if (at + 5 + static_cast<qsizetype>(length) > data.size())
            break;
        units.push_back(Unit{std::vector<std::uint8_t>(p + 5, p + 5 + length), p[0] != 0});
        at += 5 + static_cast<qsizetype>(length);
    }
    return units;
}

class RecordingTestApp : public QWidget {
public:
    explicit RecordingTestApp(palimo::engine::AppContext &context)
        : _recorder(context.messenger, palimo::engine::channels::kMediaRecorder),
          _events(context.messenger, palimo::engine::channels::kMediaRecorderEvents),
          _usb(context.messenger, palimo::engine::channels::kUsbTransport),
          _usbEvents(context.messenger, palimo::engine::channels::kUsbTransportEvents),
          _units(readUnits(qEnvironmentVariable("PALIMO_TEST_RECORDING_UNITS"))),
          _tunnelReady(!qEnvironmentVariableIsSet("PALIMO_TEST_USB_SERIAL"))
    {
        if (!_tunnelReady) {
            _usbSubscription = _usbEvents.listen([this](const palimo::engine::Value &event) {
                const auto *state = event.find("state");
                if (state != nullptr && state->isString() && state->asString() == "tunnelReady") {
                    _tunnelReady = true;
                    closeWhenDone();
                }
            });
            _usb.invokeMethod("startUsb", palimo::engine::ValueMap{
                                              {"serial", qEnvironmentVariable("PALIMO_TEST_USB_SERIAL").toStdString()},
                                              {"listenerPort", std::int64_t{40123}},
                                              {"pairingUri", "plm://usb?v=3&id=r&fp=f&token=t&port=52743"}});
        }
        _subscription = _events.listen([this](const palimo::engine::Value &event) {
            const auto *name = event.find("event");
            if (name != nullptr && name->isString() && name->asString() == "waitingForKeyframe")
                _timer.start(5);
        });
        _recorder.invokeMethod("startRecording",
                               palimo::engine::Value(qEnvironmentVariable("PALIMO_TEST_RECORDING_PATH").toStdString()));
        QObject::connect(&_timer, &QTimer::timeout, this, [this] { sendNext(); });
    }

private:
    void sendNext()
    {
        if (_next == _units.size()) {
            _timer.stop();
            closeWhenDone();
            return;
        }
        const Unit &unit = _units[_next];
        _recorder.invokeMethod("appendVideo",
                               palimo::engine::ValueMap{{"data", palimo::engine::Bytes(unit.bytes)},
                                                        {"ptsUs", static_cast<std::int64_t>(_next) * 16'667},
                                                        {"flags", static_cast<std::int64_t>(unit.keyFrame ? 1 : 0)}});
        ++_next;
    }

    void closeWhenDone()
    {
        if (_next < _units.size() || !_tunnelReady)
            return;
        std::fprintf(stderr, "closing the window\n");
        window()->close(); // no "stopRecording": quitting must finish the file
    }

    palimo::engine::MethodChannel _recorder;
    palimo::engine::EventChannel _events;
    std::shared_ptr<palimo::engine::EventSubscription> _subscription;
    palimo::engine::MethodChannel _usb;
    palimo::engine::EventChannel _usbEvents;
    std::shared_ptr<palimo::engine::EventSubscription> _usbSubscription;
    std::vector<Unit> _units;
    std::size_t _next = 0;
    bool _tunnelReady;
    QTimer _timer;
};

} // namespace

extern "C" __attribute__((visibility("default"))) QWidget *palimo_app_entry(palimo::engine::AppContext &context)
{
    return new RecordingTestApp(context);
}
