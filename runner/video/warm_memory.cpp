#include "runner/video/warm_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace palimo::runner {

void warmThreadMemory(std::size_t bytes)
{
    static std::once_flag settings;
    std::call_once(settings, [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
    });
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    constexpr std::size_t kBlock = 1 << 20;
    std::vector<void *> blocks;
    blocks.reserve(bytes / kBlock + 1);
    for (std::size_t done = 0; done < bytes; done += kBlock) {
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
}

} // namespace palimo::runner
