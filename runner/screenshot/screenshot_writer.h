#pragma once

#include "runner/video/av_frame_pixel_buffer.h"

#include <QString>

#include <optional>

namespace palimo::runner {

/// Why a screenshot was not written: the channel error's message.
struct ScreenshotFailure {
    QString message;
};

/// Converts `frame` to RGB at its own pixel size, encodes it as PNG and writes
/// it to `path` atomically (a temporary file replaces the destination).
/// Creates no folder. Runs on the calling thread.
std::optional<ScreenshotFailure> writeScreenshotPng(const AvFramePixelBuffer &frame, const QString &path);

} // namespace palimo::runner
