#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace palimo::runner {

/// The CPU time of the threads libavcodec starts when a decoder opens (its
/// frame threads), which is what the decoder's pictures cost: the threads
/// are the ones that appear while `open` runs and carry the opening thread's
/// name, as threads started by a thread do; each is read from its own CPU
/// clock. A thread that has ended adds nothing.
class DecoderThreadClock {
public:
    /// avcodec_open2 on `context`, noting the threads it started. Returns its status.
    int open(AVCodecContext &context, const AVCodec *codec);
    /// CPU time of those threads so far.
    std::int64_t cpuNs() const;
    std::size_t threadCount() const { return _threads.size(); }

private:
    std::vector<pid_t> _threads;
};

} // namespace palimo::runner
