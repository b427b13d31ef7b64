#include "runner/video/decoder_thread_clock.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace palimo::runner {

namespace {

// Linux gives every thread of the process a CPU clock of its own, named by
// its id (the same id pthread_getcpuclockid makes from a thread handle).
clockid_t threadClock(pid_t id)
{
    constexpr clockid_t kPerThreadScheduler = 6;
    return (~static_cast<clockid_t>(id) << 3) | kPerThreadScheduler;
}

} // namespace

DecoderThreadClock::DecoderThreadClock() : _threads(std::make_unique<Threads>()) {}
DecoderThreadClock::~DecoderThreadClock() = default;
DecoderThreadClock::DecoderThreadClock(DecoderThreadClock &&) noexcept = default;
DecoderThreadClock &DecoderThreadClock::operator=(DecoderThreadClock &&) noexcept = default;

int DecoderThreadClock::open(AVCodecContext &context, const AVCodec *codec)
{
    if (!_threads)
        _threads = std::make_unique<Threads>();
    _threads->defaultGetBuffer = context.get_buffer2 ? context.get_buffer2 : avcodec_default_get_buffer2;
    // Frame threads work on copies of the context, which take its opaque
    // pointer and callbacks with them.
    context.opaque = _threads.get();
    context.get_buffer2 = &DecoderThreadClock::getBuffer;
#if FF_API_THREAD_SAFE_CALLBACKS
    // Older libavcodec hands a callback it cannot tell safe to the thread
    // that feeds the decoder, which then also waits on every worker's buffer
    // (and would be the one thread seen). This one may run on any thread.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    context.thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
    return avcodec_open2(&context, codec, nullptr);
}

int DecoderThreadClock::getBuffer(AVCodecContext *context, AVFrame *frame, int flags)
{
    auto *threads = static_cast<Threads *>(context->opaque);
    const auto self = static_cast<pid_t>(syscall(SYS_gettid));
    {
        std::lock_guard guard(threads->lock);
        if (std::find(threads->ids.begin(), threads->ids.end(), self) == threads->ids.end())
            threads->ids.push_back(self);
    }
    return threads->defaultGetBuffer(context, frame, flags);
}

std::int64_t DecoderThreadClock::cpuNs() const
{
    if (!_threads)
        return 0;
    std::lock_guard guard(_threads->lock);
    std::int64_t total = 0;
    for (const pid_t id : _threads->ids) {
        timespec spent{};
        if (clock_gettime(threadClock(id), &spent) == 0)
            total += std::int64_t(spent.tv_sec) * 1'000'000'000 + spent.tv_nsec;
    }
    return total;
}

std::size_t DecoderThreadClock::threadCount() const
{
    if (!_threads)
        return 0;
    std::lock_guard guard(_threads->lock);
    return _threads->ids.size();
}

} // namespace palimo::runner
