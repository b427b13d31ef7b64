#include "runner/video/session_warmup.h"

#include "engine/queue_retirement.h"
#include "runner/video/warm_memory.h"

#include <algorithm>

namespace palimo::runner {

SessionWarmup::SessionWarmup(std::shared_ptr<engine::DispatchQueue> decodeQueue,
                             H264DecompressionSession::Options options)
    : _decodeQueue(std::move(decodeQueue)), _options(std::move(options))
{}

SessionWarmup::~SessionWarmup()
{
    // The prepared decoder (its codec's threads) may go last on one of the
    // decoder's queue threads or on the main thread; the queues retire
    // themselves.
    engine::retire(std::move(_next));
}

void SessionWarmup::prepareNext()
{
    _decodeQueue->async([slot = _next, options = _options, queue = _outputQueue] {
        if (!slot->prepared)
            slot->prepared = H264DecompressionSession::prepare(options, queue);
    });
}

std::unique_ptr<H264DecompressionSession::Prepared> SessionWarmup::take(bool lowDelay, bool &prepared)
{
    // The decoder opened ahead is one of the low-delay path.
    auto taken = lowDelay ? std::move(_next->prepared) : nullptr;
    prepared = taken != nullptr;
    if (!taken) {
        taken = std::make_unique<H264DecompressionSession::Prepared>();
        taken->outputQueue = _outputQueue;
    }
    return taken;
}

void SessionWarmup::warm()
{
    _outputQueue->async([bytes = _warmBytes] { warmThreadMemory(bytes); });
}

void SessionWarmup::fitFor(int pixels)
{
    // A decoder's first IDR takes about 2.7 bytes a pixel of new memory.
    _warmBytes = std::clamp<std::size_t>(3 * static_cast<std::size_t>(pixels), 16 << 20, 48 << 20);
}

} // namespace palimo::runner
