#include "platform/VirtualMemory.h"

#include <cstdlib>

namespace vmem {

// Heap blocks rather than mmap: the sanitizers then see every overrun of an audio block.
void* AllocBlock(size_t size) {
    if (size == 0)
        return nullptr;
    return std::calloc(1, size);
}

bool FreeBlock(void* block) {
    if (!block)
        return false;
    std::free(block);
    return true;
}

} // namespace vmem
