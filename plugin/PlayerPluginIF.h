// The contract between the player and its decoder plug-ins (*.ppi in the "Plugin" folder).
//
// A plug-in module exports ppi_MakeInstance and ppi_ReleaseInstance. Each object is born
// unaccepted: until CheckInterface has accepted PluginInterfaceId, every operation but the
// destructor answers PPI_E_NOT_ACCEPTED. Then it is opened once (SetDsdMode before Open) and
// serves SetRange/Decode pairs, each Decode buffer given back with FreeBuffer before the next
// range. Objects are destroyed only by ppi_ReleaseInstance of the module that made them.
//
// Threads: one object is called from one thread at a time for opening and decoding, except that
// IsDsd and IsMultiInstance may arrive from other threads while Decode runs; they read fixed
// facts only. Different objects may be used on different threads at once.
//
// Text: wide texts are UTF-16 (char16_t); counts of wide buffers are in characters and include
// the terminating zero. Paths are UTF-16 in the player's lossless path mapping (platform/Utf.h).
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <map>
#include <string>

enum PluginResult : int {
    PPI_OK = 0,
    PPI_E_FAIL = -1,         // nothing to deliver, or a general failure
    PPI_E_INVALIDARG = -2,   // null or too small buffer, unsupported mode, bad range
    PPI_E_OPEN = -3,         // the file cannot be opened, sized or parsed
    PPI_E_OUTOFMEMORY = -4,  // an output buffer cannot be allocated
    PPI_E_NOT_ACCEPTED = -5, // the object has not accepted the interface identifier
    PPI_E_TOO_LARGE = -6,    // the file is too large
    PPI_E_DECODE = -7,       // the data cannot be located, read or decoded
    // -1000 means a call out of sequence; no plug-in of this player answers it.
};

// How the bytes of a tag text are encoded (the numbers of the ID3v2 text-encoding byte).
enum TagEncoding : int {
    TAG_ENCODING_SYSTEM = 0,    // the system code page
    TAG_ENCODING_UTF16_BOM = 1, // UTF-16 with a byte-order mark
    TAG_ENCODING_UTF16BE = 2,   // UTF-16 big-endian, no mark
    TAG_ENCODING_UTF8 = 3,
};

// Keys "Title", "Artist", "Album", "Track" hold the tag bytes as found; "encTitle", ... name
// their encodings: "ENC_SYSTEM", "ENC_UTF-16LE_BOM", "ENC_UTF-16BE", "ENC_UTF-8". A pair is present
// only when the file has that tag. Owned by the plug-in, rebuilt on each Open.
using TagMap = std::map<std::string, std::string>;

// The one interface version this header describes.
inline constexpr GUID PluginInterfaceId = {
    0x5b1e7c42, 0x9d03, 0x4f6a, {0x8e, 0x21, 0x6c, 0x4d, 0xa7, 0x90, 0x13, 0xf5}};

class CPlayerPluginIF {
public:
    // 0 when interfaceId is the supported one; -5 otherwise. Each call decides anew.
    virtual int CheckInterface(const GUID* interfaceId) = 0;
    // The constant display name; -2 for a null buffer, count < 1 or a count too small.
    virtual int GetPluginName(char16_t* buffer, int count) = 0;
    // The format name, also the ", "-separated list of extensions without dots ("FLAC").
    virtual int GetExtensions(char16_t* buffer, int count) = 0;
    virtual int GetPluginVersion(char16_t* buffer, int count) = 0;
    // Opens and parses the file: 0, -3 cannot be opened/sized/parsed, -6 too large, -2/-1 other.
    virtual int Open(const char16_t* path) = 0;
    // The same from a caller's in-memory copy of a file (the player never calls it).
    virtual int OpenMemory(const void* image, int size) = 0;
    // Sample frames at GetWaveFormat's rate (PCM: samples per channel; DSD: words per channel).
    virtual int GetTotalFrames(uint64_t* frames) = 0;
    // Bytes of the whole decoded output (frames x bytes per frame).
    virtual int GetTotalBytes(uint64_t* bytes) = 0;
    // The frames the next Decode delivers, end inclusive; -2 for a range it cannot serve.
    virtual int SetRange(uint64_t start, uint64_t end) = 0;
    // Title and artist bytes with their terminating zero bytes and TagEncoding codes; empty
    // texts when the file has none; -2 for a null pointer or a size below 1. The host passes 512
    // for each size; a longer text is the plug-in's matter (cut, or -1).
    virtual int GetTitleArtist(char* title, int titleSize, int* titleEncoding, char* artist,
                               int artistSize, int* artistEncoding) = 0;
    // The output format: nSamplesPerSec (frames/s), nBlockAlign (bytes/frame), nAvgBytesPerSec.
    virtual int GetWaveFormat(WAVEFORMATEX* format) = 0;
    // Decoded output of the range in a buffer the plug-in owns, valid until FreeBuffer, the next
    // Decode or the object's end; success with 0 bytes means nothing is left.
    virtual int Decode(void** data, int* bytes) = 0;
    // Frees the last Decode's buffer; -1 (or 0) when there is none.
    virtual int FreeBuffer() = 0;
    // 1 when the plug-in works with one object per open file (every plug-in of this player);
    // 0 when one shared object serves all files.
    virtual int IsMultiInstance(int* out) = 0;
    // The multiple of frames a range start must be (1: any frame).
    virtual int GetFrameAlignment(int* out) = 0;
    virtual int IsDsd(int* out) = 0;
    // DSD plug-ins: 0 DSD-over-PCM words, 1 native DSD words; anything else (and PCM) -2.
    virtual int SetDsdMode(int mode) = 0;
    // The address of the plug-in's TagMap (the player never asks).
    virtual int GetTagMap(void** out) = 0;
    virtual ~CPlayerPluginIF() = default;
};

#define PPI_EXPORT extern "C" __attribute__((visibility("default")))

using PFN_ppi_MakeInstance = CPlayerPluginIF* (*)();
using PFN_ppi_ReleaseInstance = void (*)(CPlayerPluginIF*);

// Exported by every plug-in module (looked up by these names):
// a new, unaccepted object, or null when none can be made; each call makes an independent one.
PPI_EXPORT CPlayerPluginIF* ppi_MakeInstance();
// Destroys an object of this module through its virtual destructor; null is ignored.
PPI_EXPORT void ppi_ReleaseInstance(CPlayerPluginIF* instance);
