#pragma once

#include "runner/media/av_handles.h"
#include "runner/video/av_frame_pixel_buffer.h"
#include "runner/video/decoder_thread_clock.h"
#include "runner/video/h264_format_description.h"
#include "runner/video/video_range_converter.h"

#include "engine/dispatch_queue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <tuple>
#include <vector>

namespace palimo::runner {

/// An H.264 decompression session on libavcodec's decoder: made from a format
/// description (SPS and PPS, 4-byte NAL lengths), fed one length-prefixed
/// sample at a time, delivering each decoded picture on the session's own
/// output queue (`palimo.h264.out`), and ended with finish / wait /
/// invalidate.
///
/// Decoding is low delay by default: no frame reordering delay, one picture
/// out per picture in. With `Options::frameThreads` it runs on libavcodec's
/// frame threads instead, which decode that many pictures at once and so
/// hold `frameThreads - 1` pictures back until later samples (or
/// `finishDelayedFrames`) push them out. Pictures come out in video range with the stream's colour
/// matrix: those of video-range 8-bit 4:2:0 streams (planar or NV12) as the
/// decoder made them, handed over by reference; full-range planar 4:2:0 is
/// brought to video range by a table (`VideoRangeConverter`), and other
/// layouts (4:2:2, 4:4:4, high bit depth) are converted once by libswscale.
///
/// Threads: every operation is called from one owner thread (the decoder's
/// decode queue); the output callback runs on the output queue. The
/// destructor waits for the session's steps on the output queue: never
/// destroy the session from it.
class H264DecompressionSession {
public:
    /// Called on the output queue for every submitted sample that produced a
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
        /// 0: the low-delay path on slice threads; 2 or more: that many frame threads.
        int frameThreads = 0;
        /// Output thread, after each sample: what decoding it cost. On the
        /// low-delay path the time the decode took; on frame threads the CPU
        /// time the decoder's threads spent since the sample before.
        std::function<void(std::int64_t ptsUs, std::int64_t costNs)> onCost;
    };

    /// What a session takes the longest to make, made before its parameter
    /// sets are known: the decoder opened with its slice threads (it takes
    /// the parameter sets with the first sample), and the output queue.
    struct Prepared {
        DecoderThreadClock threads; // before the context, which calls into it until freed
        AvCodecContextPtr context;  // null: opened by `create` from the format
        std::shared_ptr<engine::DispatchQueue> outputQueue;
    };
    /// Opens a decoder for a session that will deliver on `outputQueue` (a
    /// queue of its own when null). Null when the decoder cannot be opened.
    /// An owner that gives every session the same output queue has all its
    /// pictures made on one thread, so each session reuses the memory the
    /// one before it freed.
    static std::unique_ptr<Prepared> prepare(Options options,
                                             std::shared_ptr<engine::DispatchQueue> outputQueue = nullptr);

    /// Returns 0 and sets `out`, or the negative status of the failed step.
    /// With `prepared` (made with the same options) the session takes over
    /// its decoder and output queue; without, it makes both.
    static int create(std::shared_ptr<const H264FormatDescription> format, OutputCallback output, Options options,
                      std::unique_ptr<H264DecompressionSession> &out, std::unique_ptr<Prepared> prepared = nullptr);
    /// Invalidates the session and waits for its steps on the output queue,
    /// then lets go of its handle to the queue, which may retire it.
    ~H264DecompressionSession();
    H264DecompressionSession(const H264DecompressionSession &) = delete;
    H264DecompressionSession &operator=(const H264DecompressionSession &) = delete;

    /// Queues one sample for asynchronous decoding and returns without waiting
    /// for its picture (only for room when the session is saturated).
    /// Negative status when the session was invalidated or the sample is empty.
    int decodeFrame(std::vector<std::uint8_t> sample, std::int64_t ptsUs, std::int64_t durationUs);
    /// On frame threads: gives out every picture the threads hold, keeping
    /// the references, so that the next sample decodes as if nothing had
    /// happened (for a pause of the stream). Queued like a sample; no wait.
    void giveOutHeldPictures();
    /// Lets the decoder give out every picture it still holds; it then takes
    /// no further samples.
    void finishDelayedFrames();
    /// Blocks until every queued sample has been decoded and delivered.
    void waitForAsynchronousFrames();
    /// Drops the samples still queued; no callback runs once it returned.
    void invalidate();

    int frameThreads() const { return _options.frameThreads; }

private:
    struct Sample {
        std::vector<std::uint8_t> data; // empty: drain the decoder
        std::int64_t ptsUs = 0;
        std::int64_t durationUs = 0;
    };

    H264DecompressionSession(AvCodecContextPtr context, DecoderThreadClock threads,
                             std::shared_ptr<engine::DispatchQueue> outputQueue, OutputCallback output, Options options,
                             std::vector<std::uint8_t> firstExtradata);
    void _decode(const Sample &sample);
    void _drain();
    void _pushOutHeld();
    void _deliver(AVFrame &frame);
    int _convertToI420(const AVFrame &source, AVFrame &target);

    const OutputCallback _output;
    const Options _options;
    // Output queue only, once made.
    DecoderThreadClock _threads; // before the context, which calls into it until freed
    AvCodecContextPtr _context;
    std::int64_t _threadsCpuNs = 0; // of _threads, after the last sample
    AvPacketPtr _packet;
    AvFramePtr _frame;
    std::vector<std::uint8_t> _firstExtradata; // the avcC a prepared decoder takes with the first sample
    VideoRangeConverter _rangeConverter;       // for full-range planar 4:2:0
    SwsContextPtr _converter;                  // for pictures that are not 8-bit 4:2:0
    std::tuple<int, int, AVPixelFormat, bool> _converterInput{}; // what _converter was made for

    std::atomic<bool> _invalidated{false};
    std::counting_semaphore<> _room; // free places for queued samples
    // Last member: retired first, once its steps have run, before anything they use goes away.
    std::shared_ptr<engine::DispatchQueue> _outputQueue;
};

} // namespace palimo::runner
