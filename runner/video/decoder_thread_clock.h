#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace palimo::runner {

/// The CPU time of the threads that decode a libavcodec decoder's pictures
/// (its frame threads), which is what the decoder's pictures cost. A thread
/// is known by what it does, not by its name or when it started: each one
/// that asks the decoder for a picture buffer (`get_buffer2`, which frame
/// threads call from their own thread for the picture they decode) is noted,
/// and read from its own CPU clock. A thread that has ended adds nothing.
///
/// Threads: `open` and `cpuNs` on the decoder's owner thread; the buffer
/// callback on the decoder's threads, under the clock's lock. The context
/// must be freed before the clock (its threads may still ask for buffers
/// until then): declare the clock before the context that uses it.
class DecoderThreadClock {
public:
    DecoderThreadClock();
    ~DecoderThreadClock();
    DecoderThreadClock(DecoderThreadClock &&) noexcept;
    DecoderThreadClock &operator=(DecoderThreadClock &&) noexcept;

    /// Routes `context`'s buffer requests through the clock, then opens it
    /// (avcodec_open2). Returns its status.
    int open(AVCodecContext &context, const AVCodec *codec);
    /// CPU time of the decoding threads seen so far.
    std::int64_t cpuNs() const;
    std::size_t threadCount() const;

private:
    struct Threads {
        mutable std::mutex lock; // guards ids
        std::vector<pid_t> ids;
        int (*defaultGetBuffer)(AVCodecContext *, AVFrame *, int) = nullptr;
    };
    static int getBuffer(AVCodecContext *context, AVFrame *frame, int flags);
    // On the heap, so that the context's pointer to it outlives a move.
    std::unique_ptr<Threads> _threads;
};

} // namespace palimo::runner
