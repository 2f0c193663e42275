// The plug-in object of both DSD plug-ins (DffDec, DsfDec): argument checks, the acceptance of
// the interface identifier and the output mode; everything else goes to its one reader.
//
// Output: DSD over PCM words (mode 0) or native DSD words (mode 1), as CFileInfo_DSD lays them
// out. One Decode returns the whole range last set; its block stays valid until FreeBuffer, and
// Decode refuses (-1) while a block is still held. A range at or past the end of the stream
// decodes to 0 bytes with success.
//
// Threads: no lock and no shared state; one object is driven from one thread at a time, while
// IsDsd and IsMultiInstance, which may come from other threads, read constants only.
#pragma once

#include "plugin/PlayerPluginIF.h"
#include "plugin/dsd/FileInfo_DSD.h"

#include <memory>

class CPlugin_DSD : public CPlayerPluginIF {
public:
    // Takes ownership of the reader (a CFileInfo_DFF or a CFileInfo_DSF); not accepted, DoP.
    explicit CPlugin_DSD(std::unique_ptr<CFileInfo_DSD> reader);
    ~CPlugin_DSD() override;

    int CheckInterface(const GUID* interfaceId) override;
    int GetPluginName(char16_t* buffer, int count) override;
    int GetExtensions(char16_t* buffer, int count) override;
    int GetPluginVersion(char16_t* buffer, int count) override;
    // 0; -2 null path; -3 cannot open or size (or not a regular file); -6 64 GiB or more;
    // -1 refused by the parser.
    int Open(const char16_t* path) override;
    // 0; -2 null image or size of 0 or less; -1 refused by the parser.
    int OpenMemory(const void* image, int size) override;
    int GetTotalFrames(uint64_t* frames) override;
    int GetTotalBytes(uint64_t* bytes) override;
    int SetRange(uint64_t start, uint64_t end) override;
    int GetTitleArtist(char* title, int titleSize, int* titleEncoding, char* artist, int artistSize,
                       int* artistEncoding) override;
    int GetWaveFormat(WAVEFORMATEX* format) override;
    // 0 (block and size; null and 0 past the end); -1 a block is still held, no source, seek
    // or read failure; -2 null pointer; -4 no memory or a block of 2 GiB or more.
    int Decode(void** data, int* bytes) override;
    int FreeBuffer() override;
    int IsMultiInstance(int* out) override;
    int GetFrameAlignment(int* out) override;
    int IsDsd(int* out) override;
    int SetDsdMode(int mode) override;
    int GetTagMap(void** out) override;

private:
    std::unique_ptr<CFileInfo_DSD> m_reader;
    bool m_accepted = false;
};
