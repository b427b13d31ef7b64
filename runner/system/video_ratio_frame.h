#pragma once

#include <QRect>

#include <optional>

namespace palimo::runner {

/// The outer frame a window of outer frame `frame` takes to show a video of
/// `videoWidth` x `videoHeight`: the same area at the video's ratio, made
/// smaller at that ratio where it would not fit in `visible`, at least
/// 320 x 240, centred on `visible`. nullopt when the size is not positive.
std::optional<QRect> videoRatioFrame(const QRect &frame, double videoWidth, double videoHeight, const QRect &visible);

} // namespace palimo::runner
