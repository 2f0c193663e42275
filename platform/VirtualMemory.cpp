#include "platform/VirtualMemory.h"

#include <cstdint>
#include <new>

namespace vmem {

// Heap blocks rather than mmap: the sanitizers then see every overrun of an audio block. They
// come from operator new like every other allocation, so one allocator decides when memory has
// run out, and a program that makes it run out reaches the audio blocks too.
void* AllocBlock(size_t size) {
    if (size == 0)
        return nullptr;
    return new (std::nothrow) uint8_t[size]();
}

bool FreeBlock(void* block) {
    if (!block)
        return false;
    delete[] static_cast<uint8_t*>(block);
    return true;
}

} // namespace vmem
