// The file reader shared by the two DSD plug-ins: one open DSD source (a file or a caller's
// memory image) with bounded reads and seeks, the stream description, the output mode, the decode
// range, the output block handed out by the last decode, the four tag texts and the tag map.
// CFileInfo_DFF and CFileInfo_DSF derive from it and supply the names, the frame alignment, the
// header parser and the two block builders.
//
// A DSD frame is the unit of every count and range: 2 DSD bytes per channel in DoP mode,
// 4 in native mode. A DSD byte holds 8 one-bit samples, earliest in the most significant bit.
//
// Output words (one little-endian 32-bit word per channel per frame, channels in order):
//   native: bytes 0..3 are the channel's four DSD bytes of the frame in time order;
//   DoP:    byte 0 is 0, byte 1 the later DSD byte, byte 2 the earlier, byte 3 the marker, which
//           is 0x05 for the first frame of every block and then alternates 0xFA, 0x05, ...
//
// Threads: a reader belongs to one plug-in object and is called from one thread at a time.
#pragma once

#include "plugin/PlayerPluginIF.h"

#include <cstdint>
#include <memory>
#include <string>

// A tag text as stored: the bytes as found plus two terminating zero bytes.
struct TagText {
    uint8_t encoding = 0; // TagEncoding code; other values pass through unchanged
    uint32_t length = 0;  // stored bytes, the two zero bytes included; 0 when empty
    std::unique_ptr<uint8_t[]> bytes;

    void Clear() {
        encoding = 0;
        length = 0;
        bytes.reset();
    }
};

enum DsdOutputMode : int { DSD_OUTPUT_DOP = 1, DSD_OUTPUT_NATIVE = 2 };

// Results of the source operations; the format readers turn any failure into their own code.
enum SourceResult : int {
    SRC_OK = 0,
    SRC_BAD_ARGUMENT = 1,
    SRC_NO_SOURCE = 2,
    SRC_BAD_KIND = 3,
    SRC_READ_FAILED = 4,
    SRC_END_OF_FILE = 5,
    SRC_SEEK_FAILED = 6,
    SRC_OUTSIDE_IMAGE = 7,
    SRC_PAST_END = 8,
};

// DSD silence: the idle pattern that stands in for data a damaged file does not deliver.
inline constexpr uint8_t kDsdSilence = 0x69;

class CFileInfo_DSD {
public:
    // Channels the block builders handle; also the most either container declares.
    static constexpr uint16_t kMaxChannels = 6;
    // A file of this size or more is refused with -6.
    static constexpr uint64_t kMaxFileSize = 68719476736ULL;

    CFileInfo_DSD();
    virtual ~CFileInfo_DSD();
    CFileInfo_DSD(const CFileInfo_DSD&) = delete;
    CFileInfo_DSD& operator=(const CFileInfo_DSD&) = delete;

    // Text slots: -2 for a null buffer or a size that leaves no room for the terminator,
    // -1 when the copy fails, else 0. The base copies an empty text.
    virtual int GetPluginNameA(char* buffer, int size);
    virtual int GetExtensionsA(char* buffer, int size);
    virtual int GetVersionA(char* buffer, int size);
    virtual int GetPluginNameW(char16_t* buffer, int count);
    virtual int GetExtensionsW(char16_t* buffer, int count);
    virtual int GetVersionW(char16_t* buffer, int count);
    // The multiple of frames a range start should be; -2 for null. The base writes nothing.
    virtual int GetFrameAlignment(int* out);
    // Writes the address of the tag map (owned by the reader, rebuilt by every successful parse).
    virtual int GetTagMap(void** out);
    // Parses the source from its first byte: 0, or -1 when the file is refused.
    virtual int Parse();
    // Build one block of output words for the current range, hold it and hand out its address
    // and size (valid until FreeOutputBlock). 0; -4 out of memory (or a block over 2 GiB); -1
    // seek or read failure (the block stays held, filled as far as it got). A range that starts
    // at or past the end of the stream gives 0 with no block and 0 bytes.
    virtual int ReadDopBlock(void** block, int* bytes);
    virtual int ReadNativeBlock(void** block, int* bytes);

    // Opens a file and parses it: the result of Parse, or -3 (cannot open or size; not a regular
    // file), -6 (64 GiB or more). Every open starts from a reset reader.
    int OpenFile(const char16_t* path);
    // Uses the caller's bytes (never copied or freed; kept alive by the caller while in use) and
    // parses them: the result of Parse, or -1 for a null image or a size of 0 or less.
    int OpenMemoryImage(const void* image, int size);

    // 0 with the frame count of the whole stream; -2 null; -1 no source or no frames.
    int GetTotalFrames(uint64_t* out) const;
    // The decode range, end inclusive: -2 when start > end, -1 without a source.
    int SetFrameRange(uint64_t start, uint64_t end);
    // Copies the title and artist with their terminating zero bytes and encodings. A text longer
    // than its buffer is cut at a character boundary and still ends in zero bytes. -2 for a null
    // pointer or a size of 0 or less, else 0.
    int CopyTitleArtist(char* title, int titleSize, int* titleEncoding, char* artist,
                        int artistSize, int* artistEncoding) const;
    // The output word format of the current mode; -2 for null.
    int FillWaveFormat(WAVEFORMATEX* out) const;
    // 1 DoP (2 source bytes per frame), 2 native (4); other values are ignored.
    void SetOutputMode(int mode);
    int OutputMode() const { return m_outputMode; }
    int SourceBytesPerFrame() const { return m_sourceBytesPerFrame; }
    uint64_t DataSize() const { return m_dataSize; }
    uint16_t Channels() const { return m_channels; }
    uint32_t DsdRate() const { return m_dsdRate; }
    // Bytes of all decoded output of the whole stream in the current mode (0 without a source).
    uint64_t TotalOutputBytes() const;
    bool HoldsBlock() const { return m_outputBlock != nullptr; }
    void FreeOutputBlock();

    static int EncodingName(std::string& out, uint8_t encoding);
    // Stores a new text: -1 null bytes or length 0, -2 the text already holds bytes, -3 no
    // memory, 0 done (the bytes plus two zero bytes).
    static int CopyTagText(const uint8_t* source, uint32_t length, TagText& text);
    void RebuildTagMap();

    // Source operations (SourceResult codes). Reads report the bytes delivered; a short read
    // that delivers at least one byte is a success.
    int CheckMemoryRange(uint64_t n) const;
    int ReadSource(void* buffer, uint64_t n, uint64_t* read);
    int SeekSource(uint64_t position);
    int SeekData(uint64_t n) { return SeekSource(m_dataOffset + n); }
    int SkipSource(uint64_t n);
    // Size of the source in bytes (file size or image size), 0 without one.
    uint64_t SourceSize() const { return m_sourceSize; }

protected:
    // The text slots' copy: -2 for a null buffer or a size not larger than the text, else the
    // text with its terminator (the narrow form clears the whole buffer first) and 0.
    static int CopyTextA(const char* text, char* buffer, int size);
    static int CopyTextW(const char16_t* text, char16_t* buffer, int count);
    // Checks what every parser needs of the stream description: a rate of at least 32, 1 to 6
    // channels and a word rate whose byte rate fits 32 bits. 0 or -1.
    int ValidateStream() const;
    // Frames of the current range that lie inside the stream (the range is not checked against
    // the stream when set, and reading past the end would turn trailing chunks into audio).
    uint64_t DeliverableFrames() const;
    // Starts a block build: -1 without a source; otherwise 0 with the frames to build (0 for a
    // range past the end: no block) and, when there are any, the zero-filled held block.
    int BeginBlock(uint64_t* frames, uint8_t** block);
    // Allocates and zero-fills the held output block for frames frames: 0 or -4.
    int AllocOutputBlock(uint64_t frames, uint8_t** block);
    // Reads exactly n bytes where the source has them; what it does not deliver becomes fill
    // (DSD silence in the container's bit order). -1 when the read fails outright, else 0.
    int ReadOrSilence(uint8_t* buffer, uint64_t n, uint8_t fill = kDsdSilence);

    int m_outputMode = DSD_OUTPUT_DOP;
    int m_sourceBytesPerFrame = 2;

    // Source part: cleared as a whole by Reset.
    int m_sourceKind = 0; // 0 none, 1 file, 2 memory image
    uint64_t m_dataOffset = 0;
    uint64_t m_dataSize = 0; // clipped to what the source holds
    uint64_t m_rangeStart = 0;
    uint64_t m_rangeEnd = 0;
    uint64_t m_frameCount = 0;
    uint8_t* m_outputBlock = nullptr;
    uint32_t m_outputBlockSize = 0;
    int m_fd = -1;
    const uint8_t* m_memCursor = nullptr;
    const uint8_t* m_memStart = nullptr;
    const uint8_t* m_memEnd = nullptr;
    uint64_t m_sourceSize = 0;

    TagMap m_tagMap;
    uint32_t m_dsdRate = 0;
    uint16_t m_channels = 0;
    TagText m_title;
    TagText m_artist;
    TagText m_album;
    TagText m_track;

private:
    int ParseSource();
    // Frees the held block, closes the file, clears the stream description, the texts, the tag
    // map and the whole source part: nothing of an earlier source survives an open.
    void Reset();
};
