#include "musicdata/MusicData.h"

#include "platform/VirtualMemory.h"

void* CMusicData::AllocBlock(uint32_t size) {
    return size ? vmem::AllocBlock(size) : nullptr;
}

int CMusicData::FreeBlock(void* block) {
    return vmem::FreeBlock(block) ? 1 : 0;
}

void* CMusicData::AllocBuffer(uint32_t size) {
    return AllocBlock(size);
}

int CMusicData::FreeBuffer(void* block) {
    return FreeBlock(block);
}
