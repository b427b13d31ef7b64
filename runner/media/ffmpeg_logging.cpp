#include "ffmpeg_logging.h"

#include <QLoggingCategory>

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

namespace palimo::runner {

Q_LOGGING_CATEGORY(lcFfmpeg, "palimo.ffmpeg")

namespace {

// A longer line is passed on in pieces of this size.
constexpr std::size_t kLineLimit = 1024;

void forward(void *context, int level, const char *format, va_list arguments)
{
    // Larger levels are less severe.
    if (level > AV_LOG_WARNING)
        return;
    // FFmpeg may build one line from several calls, from any of its threads.
    thread_local std::string pending;
    thread_local int printPrefix = 1;
    char piece[kLineLimit];
    va_list copy;
    va_copy(copy, arguments);
    av_log_format_line2(context, level, format, copy, piece, sizeof piece, &printPrefix);
    va_end(copy);
    pending += piece;
    if (pending.empty() || (pending.back() != '\n' && pending.size() < kLineLimit))
        return;
    while (!pending.empty() && (pending.back() == '\n' || pending.back() == '\r'))
        pending.pop_back();
    if (level <= AV_LOG_ERROR)
        qCCritical(lcFfmpeg, "%s", pending.c_str());
    else
        qCWarning(lcFfmpeg, "%s", pending.c_str());
    pending.clear();
}

} // namespace

void installFfmpegLogging()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_WARNING);
        av_log_set_callback(forward);
    });
}

} // namespace palimo::runner
