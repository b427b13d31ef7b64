#pragma once

#include <QColor>
#include <QString>

namespace palimo::app {

/// What the playback bar shows, read from the screen state on each rebuild.
struct PlaybackBarModel {
    bool playing = true;
    bool muted = false;
    double volume = 1.0;
    bool hasFrame = false;
    QString transport = QStringLiteral("wifi");
    bool recording = false;
    bool waitingForKeyframe = false;
    bool controlsVisible = true;
};

/// The volume times 100, rounded half away from zero, without a sign: 0.735 gives "74".
QString volumeFigure(double volume);
QString muteTooltip(bool muted);
QString muteIcon(bool muted);
/// "Stop recording" while a recording runs or waits for its key frame.
QString recordTooltip(bool recording, bool waitingForKeyframe);
/// The stop-circle icon only while the recording runs; the plain record dot otherwise.
QString recordIcon(bool recording);
bool recordShowsActiveColour(bool recording);
QString transportPillText(const QString &transport);
QString transportPillIcon(const QString &transport);

} // namespace palimo::app
