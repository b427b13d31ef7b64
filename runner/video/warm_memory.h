#pragma once

#include <cstddef>

namespace palimo::runner {

/// Makes `bytes` of the calling thread's allocator memory resident ahead of
/// use, so that a decoder that starts a stream on this thread finds its
/// tables and first pictures in memory the kernel has already given it:
/// each page touched for the first time costs a page fault (about 2.5 µs
/// here), and a fresh 1080p decoder touches some 1400 of them for its first
/// IDR, a third of that picture's decode.
///
/// The first call makes the allocator keep freed memory until it is asked
/// (`malloc_trim`) instead of returning it as soon as 128 KiB lie free, and
/// serve blocks up to 32 MiB from its arenas: otherwise the warm pages would
/// go back at once, and every large picture buffer would be a fresh mapping.
/// Process-wide settings; the decoder trims at the end of each stream.
void warmThreadMemory(std::size_t bytes);

} // namespace palimo::runner
