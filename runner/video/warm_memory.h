#pragma once

#include <cstddef>

namespace palimo::runner {

/// Makes `bytes` of the calling thread's allocator memory resident ahead of
/// use, so that a decoder that starts a stream on this thread finds its
/// tables and first pictures in memory the kernel has already given it:
/// each page touched for the first time costs a page fault (2.5 µs on one
/// machine, 10 to 20 µs in a virtual machine), and a fresh 1080p decoder
/// touches some 1400 of them for its first IDR, a third of that picture's
/// decode on the one and several times its decode on the other.
///
/// On a dispatch queue it stops as soon as other work of that queue is due
/// (`DispatchQueue::currentHasWorkWaiting`), so that the work it is for never
/// waits behind it: 16 MiB take 40 to 90 ms in that virtual machine, and a
/// phone's first IDR comes sooner after a start or a reset. Returns the bytes
/// made resident, in 64 KiB blocks: `bytes` or more, unless it stopped so.
///
/// The first call makes the allocator keep up to 64 MiB free at the top of a
/// heap until it is asked (`malloc_trim`) instead of returning it as soon as
/// 128 KiB lie free: otherwise the warm pages would go back at once. The
/// warm memory serves the decoder's large blocks too, since a block is only
/// mapped of its own when no free memory holds it. A process-wide setting;
/// the decoder trims at the end of each stream.
std::size_t warmThreadMemory(std::size_t bytes);

} // namespace palimo::runner
