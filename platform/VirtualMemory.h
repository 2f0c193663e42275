// Blocks of audio data that cross between sources and the engine (VirtualAlloc in the design).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vmem {

// The chunk sizes of the design are multiples of this, whatever the page size.
inline constexpr uint32_t kAllocationGranularity = 65536;

// A zero-filled block of size bytes; null for 0 or when memory cannot be had.
void* AllocBlock(size_t size);
// Releases a block from AllocBlock whole; false (and nothing done) for null.
bool FreeBlock(void* block);

} // namespace vmem
