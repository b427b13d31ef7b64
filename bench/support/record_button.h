#pragma once

#include <QPoint>
#include <QSize>

#include <optional>

namespace palimo::bench {

/// Where the playback bar's record button lies in a receiver window of
/// `windowSize` while the controls show: the bar is laid out here, with the
/// program's own widgets, fonts and style, and never shown on screen.
std::optional<QPoint> recordButtonCentre(QSize windowSize);

} // namespace palimo::bench
