#include "receiver_view_rules.h"

#include <cmath>

namespace palimo::app::receiver_rules {
namespace {

constexpr const char *kMissing = "—";

QString valueOf(const Json &stats, const char *key, const char *missing = kMissing)
{
    if (!stats.is_object())
        return QString::fromUtf8(missing);
    const auto found = stats.find(key);
    if (found == stats.end())
        return QString::fromUtf8(missing);
    return jsonText(*found);
}

bool hasFrameToDraw(const ReceiverViewModel &model)
{
    return model.hasFrame && model.textureId && model.width && model.height && *model.width > 0 && *model.height > 0;
}

} // namespace

std::optional<QString> errorText(const ReceiverViewModel &model)
{
    return model.errorMessage ? model.errorMessage : model.decoderError;
}

ReceiverContent content(const ReceiverViewModel &model)
{
    if (model.connected && !model.playing)
        return ReceiverContent::PlaybackStopped;
    // Without a phone the way onward is the pairing card, which also tells the
    // last failure; a gone phone's last frame would only hide it.
    if (!model.connected)
        return ReceiverContent::PairingCard;
    if (hasFrameToDraw(model))
        return ReceiverContent::Video;
    if (errorText(model))
        return ReceiverContent::Error;
    return ReceiverContent::WaitingForVideo;
}

ReceiverLayers layers(const ReceiverViewModel &model)
{
    ReceiverLayers result;
    result.phoneAudioNotice = model.androidAudioStatus.has_value();
    result.hostAudioNotice = model.audioStatus.has_value();
    // The statistics are of the stream that is shown; without a phone they would cover the pairing card.
    result.statsPanel = model.connected && model.showStats && model.streamStats.has_value();
    result.recordingPill = model.recording || model.waitingForKeyframe;
    // Only a paired phone can come back by itself; with none there is nothing to wait for.
    result.reconnectOverlay = model.reconnecting && model.hasPairedDevice;
    result.playbackBar = model.connected;
    return result;
}

QString jsonText(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

std::vector<StatsRow> statsRows(const Json &stats, const QString &transport)
{
    QString ownTransport = transport;
    if (stats.is_object()) {
        const auto found = stats.find("transport");
        if (found != stats.end())
            ownTransport = jsonText(*found);
    }
    const bool usb = ownTransport == QLatin1String("usb");
    const QString usbText = QStringLiteral("USB");
    return {
        {QStringLiteral("Transport"), usb ? usbText : QStringLiteral("Wi-Fi")},
        {QStringLiteral("Latency"), valueOf(stats, "latencyMs") + QStringLiteral(" ms")},
        {QStringLiteral("FPS"), valueOf(stats, "fps")},
        {QStringLiteral("Bitrate"), valueOf(stats, "bitrateMbps") + QStringLiteral(" Mbps")},
        {QStringLiteral("Queue"), valueOf(stats, "queuePercent") + QStringLiteral("%")},
        {QStringLiteral("Dropped"), valueOf(stats, "droppedVideo", "0")},
        {QStringLiteral("Link"), usb ? usbText : valueOf(stats, "wifi", "Unavailable")},
    };
}

QString _formatDuration(double seconds)
{
    // std::llround rounds halves away from zero.
    const long long total = std::llround(seconds);
    long long minutes = total / 60;
    long long rest = total % 60;
    if (rest < 0) {
        rest += 60;
        minutes -= 1;
    }
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
}

LabelWithIcon recordingPill(const ReceiverViewModel &model)
{
    if (model.waitingForKeyframe && !model.recording)
        return {QStringLiteral("RECORDING • WAITING FOR KEYFRAME"), QStringLiteral("hourglass_empty")};
    const double mebibytes = double(model.bytes) / 1048576.0;
    return {QStringLiteral("REC  %1  %2 MB").arg(_formatDuration(model.durationSeconds)).arg(mebibytes, 0, 'f', 1),
            QStringLiteral("fiber_manual_record")};
}

std::optional<ShortcutIntent> shortcut(int key, Qt::KeyboardModifiers modifiers, bool dialogOrMenuOpen)
{
    if (dialogOrMenuOpen)
        return std::nullopt;
    // Num Lock shows as the keypad flag on the keypad's keys; it does not count.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held != Qt::NoModifier)
        return std::nullopt;
    using Kind = ShortcutIntent::Kind;
    switch (key) {
    case Qt::Key_Space:
        return ShortcutIntent{Kind::TogglePlayback};
    case Qt::Key_M:
        return ShortcutIntent{Kind::ToggleMute};
    case Qt::Key_Up:
    case Qt::Key_Right:
        return ShortcutIntent{Kind::Volume, 0.05};
    case Qt::Key_Down:
    case Qt::Key_Left:
        return ShortcutIntent{Kind::Volume, -0.05};
    default:
        return std::nullopt;
    }
}

} // namespace palimo::app::receiver_rules
