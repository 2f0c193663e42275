#include "musicdata/MusicData.h"

#include "platform/VirtualMemory.h"

void* CMusicData::AllocBuffer(uint32_t size) {
    return size ? vmem::AllocBlock(size) : nullptr;
}

int CMusicData::FreeBuffer(void* block) {
    return vmem::FreeBlock(block) ? 1 : 0;
}
