#pragma once

extern "C" {
#include <libavutil/error.h>
}

#include <string>

namespace palimo::runner {

/// FFmpeg's own text for a negative status (AVERROR(...)), as the media
/// engine's error events and replies carry it.
inline std::string avErrorText(int status)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return text;
}

} // namespace palimo::runner
