#pragma once

#include "runner/video/h264_decompression_session.h"

#include "engine/dispatch_queue.h"

#include <cstddef>
#include <memory>

namespace palimo::runner {

/// What makes a stream's first picture come out at once: the next session's
/// decoder opened ahead, before its parameter sets are known, and the output
/// thread's memory made resident for the first IDR.
///
/// Every session decodes and delivers on the one output thread this object
/// owns, so that each reuses the memory its predecessor's pictures freed (in
/// that thread's allocator arena) instead of taking more.
///
/// Threads: `prepareNext` and `warm` may be called from any thread (they only
/// queue work); `take` and `fitFor` on the decode queue.
class SessionWarmup {
public:
    SessionWarmup(std::shared_ptr<engine::DispatchQueue> decodeQueue, H264DecompressionSession::Options options);
    ~SessionWarmup();
    SessionWarmup(const SessionWarmup &) = delete;
    SessionWarmup &operator=(const SessionWarmup &) = delete;

    /// Opens the next low-delay decoder on the decode queue, behind the
    /// units already waiting there, unless one is ready.
    void prepareNext();
    /// The decoder opened ahead, or a fresh slot on the output thread.
    /// `prepared` says which.
    std::unique_ptr<H264DecompressionSession::Prepared> take(bool lowDelay, bool &prepared);
    /// Makes as much memory resident on the output thread as a first IDR of
    /// the last stream's size takes (16 MiB at least).
    void warm();
    /// A stream of `pixels` per picture: what its first IDR takes.
    void fitFor(int pixels);

    const std::shared_ptr<engine::DispatchQueue> &outputQueue() const { return _outputQueue; }

private:
    // A slot of its own, since it is first filled while the decoder that will
    // take it may still be in the making.
    struct Slot {
        std::unique_ptr<H264DecompressionSession::Prepared> prepared;
    };
    std::shared_ptr<engine::DispatchQueue> _decodeQueue;
    const H264DecompressionSession::Options _options;
    std::shared_ptr<Slot> _next = std::make_shared<Slot>();
    std::shared_ptr<engine::DispatchQueue> _outputQueue = engine::DispatchQueue::create("palimo.h264.out");
    std::size_t _warmBytes = 16 << 20; // decode queue (read when `warm` queues)
};

} // namespace palimo::runner
