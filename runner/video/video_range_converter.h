#pragma once

#include "runner/media/av_handles.h"

extern "C" {
#include <libavutil/buffer.h>
}

#include <cstddef>
#include <memory>

namespace palimo::runner {

/// Brings full-range planar 4:2:0 pictures (yuvj420p, or yuv420p marked full
/// range) to video range, as the renderers' texture holds every picture: one
/// table lookup per sample, into rows padded and aligned as FFmpeg pads its
/// frames, in memory taken from a pool. libswscale does the same through its
/// general scaling path at several times the cost.
///
/// Used by one thread at a time (the session's output queue). The pictures it
/// made keep their memory after it is gone.
class VideoRangeConverter {
public:
    /// Whether `frame` is a picture this converter takes.
    static bool accepts(const AVFrame &frame);

    /// Fills `target` (empty) with `source` in video range, with its other
    /// properties (pts, matrix). Returns 0 or a negative FFmpeg status.
    int convert(const AVFrame &source, AVFrame &target);

private:
    struct PoolDeleter {
        void operator()(AVBufferPool *pool) const { av_buffer_pool_uninit(&pool); }
    };

    std::unique_ptr<AVBufferPool, PoolDeleter> _pool; // buffers of _poolBytes; freed once the last one returns
    std::size_t _poolBytes = 0;
};

} // namespace palimo::runner
