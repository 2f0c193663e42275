// Blocks of audio data that cross between sources and the engine: whole mappings handed out and
// released as one, as VirtualAlloc and VirtualFree do on Windows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vmem {

// Windows' allocation granularity. The sources' and stores' chunk sizes are multiples of it, so
// they stay the same whatever the page size here.
inline constexpr uint32_t kAllocationGranularity = 65536;

// A zero-filled block of size bytes; null for 0 or when memory cannot be had.
void* AllocBlock(size_t size);
// Releases a block from AllocBlock whole; false (and nothing done) for null.
bool FreeBlock(void* block);

} // namespace vmem
