#include "playback_bar_rules.h"

#include <cmath>

namespace palimo::app {

QString volumeFigure(double volume)
{
    return QString::number(static_cast<long long>(std::abs(std::round(volume * 100))));
}

QString muteTooltip(bool muted)
{
    return muted ? QStringLiteral("Unmute Mac audio  M") : QStringLiteral("Mute Mac audio  M");
}

QString muteIcon(bool muted)
{
    return muted ? QStringLiteral("volume_off") : QStringLiteral("volume_up");
}

QString recordTooltip(bool recording, bool waitingForKeyframe)
{
    return recording || waitingForKeyframe ? QStringLiteral("Stop recording") : QStringLiteral("Start recording");
}

QString recordIcon(bool recording)
{
    return recording ? QStringLiteral("stop_circle") : QStringLiteral("fiber_manual_record");
}

bool recordShowsActiveColour(bool recording)
{
    return recording;
}

QString transportPillText(const QString &transport)
{
    return transport == QLatin1String("usb") ? QStringLiteral("USB") : QStringLiteral("WI-FI");
}

QString transportPillIcon(const QString &transport)
{
    return transport == QLatin1String("usb") ? QStringLiteral("usb") : QStringLiteral("wifi");
}

} // namespace palimo::app
