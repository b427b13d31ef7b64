#include "runner/video/warm_memory.h"

#include "engine/dispatch_queue.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace palimo::runner {

std::size_t warmThreadMemory(std::size_t bytes)
{
    static std::once_flag settings;
    // Free memory at the top of a heap is kept up to this much, more than
    // the most a stream warms. (It also fixes the size from which blocks are
    // mapped of their own at 128 KiB, where glibc would otherwise raise it
    // with each such block freed.)
    std::call_once(settings, [] { mallopt(M_TRIM_THRESHOLD, 64 << 20); });
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Below the size from which blocks are mapped of their own, so that they
    // come from the thread's heap and, freed, join its top, from which the
    // decoder's larger blocks are then cut too.
    constexpr std::size_t kBlock = 64 << 10;
    std::vector<void *> blocks;
    blocks.reserve(bytes / kBlock + 1);
    std::size_t warmed = 0;
    // The warm memory is for the work that comes after it: work that waits
    // already (a stream's first IDR) goes first, with what is warm by then.
    for (; warmed < bytes && !engine::DispatchQueue::currentHasWorkWaiting(); warmed += kBlock) {
        auto *block = static_cast<volatile unsigned char *>(std::malloc(kBlock));
        if (!block)
            break;
        // A write, not zeroes: the compiler may turn a zeroed fresh block
        // into one the allocator knows is zero, and touch nothing.
        for (std::size_t offset = 0; offset < kBlock; offset += page)
            block[offset] = 1;
        blocks.push_back(const_cast<unsigned char *>(block));
    }
    for (void *block : blocks)
        std::free(block);
    return warmed;
}

} // namespace palimo::runner
