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
/// The first call makes the allocator keep up to 64 MiB free at the top of a
/// heap until it is asked (`malloc_trim`) instead of returning it as soon as
/// 128 KiB lie free: otherwise the warm pages would go back at once. The
/// warm memory serves the decoder's large blocks too, since a block is only
/// mapped of its own when no free memory holds it. A process-wide setting;
/// the decoder trims at the end of each stream.
void warmThreadMemory(std::size_t bytes);

} // namespace palimo::runner
