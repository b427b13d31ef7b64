#pragma once

#include "runner/video/av_frame_pixel_buffer.h"
#include "runner/media/av_handles.h"
#include "runner/video/h264_format_description.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

namespace palimo::runner {

/// An H.264 decompression session on libavcodec's decoder, with the life
/// cycle of a platform decompression session: made from a format description
/// (SPS and PPS, 4-byte NAL lengths), fed one length-prefixed sample at a
/// time, delivering each decoded picture on the session's own output thread,
/// and ended with finish / wait / invalidate.
///
/// Decoding is low delay: no frame reordering delay, one picture out per
/// picture in. Pictures come out as planar 4:2:0 (or NV12) frames, handed
/// over by reference.
class H264DecompressionSession {
public:
    /// Called on the output thread for every submitted sample that produced a
    /// picture (status 0) or failed (negative FFmpeg status, no image).
    /// `ptsUs` is the sample's time, or nullopt when the picture has none.
    using OutputCallback = std::function<void(int status, std::shared_ptr<const AvFramePixelBuffer> image,
                                              std::optional<std::int64_t> ptsUs)>;

    struct Options {
        /// Slice threads (0: one per core). Four keep most of the gain on
        /// multi-slice streams without waiting on a thread the desktop's
        /// other work has delayed.
        int threadCount = 4;
        int maxQueuedSamples = 2; ///< `decodeFrame` waits while this many are queued
    };

    /// Returns 0 and sets `out`, or the negative status of the failed step.
    static int create(std::shared_ptr<const H264FormatDescription> format, OutputCallback output, Options options,
                      std::unique_ptr<H264DecompressionSession> &out);
    /// Invalidates the session.
    ~H264DecompressionSession();
    H264DecompressionSession(const H264DecompressionSession &) = delete;
    H264DecompressionSession &operator=(const H264DecompressionSession &) = delete;

    /// Queues one sample for asynchronous decoding and returns without waiting
    /// for its picture (only for room when the session is saturated).
    /// Negative status when the session was invalidated or the sample is empty.
    int decodeFrame(std::vector<std::uint8_t> sample, std::int64_t ptsUs, std::int64_t durationUs);
    /// Lets the decoder give out every picture it still holds.
    void finishDelayedFrames();
    /// Blocks until every queued sample has been decoded and delivered.
    void waitForAsynchronousFrames();
    /// Stops the output thread; queued samples are dropped and no callback
    /// runs afterwards. Never call it from the output callback.
    void invalidate();

private:
    struct Sample {
        std::vector<std::uint8_t> data; // empty: drain the decoder
        std::int64_t ptsUs = 0;
        std::int64_t durationUs = 0;
    };

    H264DecompressionSession(AvCodecContextPtr context, OutputCallback output, Options options);
    void _run();
    void _decode(const Sample &sample);
    void _drain();
    void _deliver(AVFrame &frame);
    int _convertToI420(const AVFrame &source, AVFrame &target);

    const OutputCallback _output;
    const Options _options;
    AvCodecContextPtr _context; // only used on the output thread once it runs
    AvPacketPtr _packet;        // output thread only
    AvFramePtr _frame;          // output thread only
    SwsContextPtr _converter;   // output thread only: for pictures that are not video-range 4:2:0
    std::tuple<int, int, AVPixelFormat, bool> _converterInput{}; // what _converter was made for

    std::mutex _lock; // guards _samples, _busy and _stopping
    std::condition_variable _changed;
    std::deque<Sample> _samples;
    bool _busy = false;
    bool _stopping = false;
    std::thread _thread;
};

} // namespace palimo::runner
