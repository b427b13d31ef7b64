#pragma once

namespace palimo::runner {

/// Routes libavformat's, libavcodec's and libswscale's messages into the
/// program's own log, category "palimo.ffmpeg": warnings as warnings, errors
/// and worse as critical messages; anything less is dropped. Without it,
/// FFmpeg writes to standard error itself. Call once, before FFmpeg is first
/// used (more calls change nothing); any thread may log afterwards.
void installFfmpegLogging();

} // namespace palimo::runner
