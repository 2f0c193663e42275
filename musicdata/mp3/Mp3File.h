// One MP3 file: its tags, where its audio lies, and its decoder. Owned by the MP3 source and
// used by one thread at a time.
#pragma once

#include "musicdata/mp3/Id3Tags.h"
#include "musicdata/mp3/Mp3Decoder.h"

#include <cstdint>
#include <memory>
#include <string>

class CMp3File {
public:
    CMp3File();
    ~CMp3File();
    CMp3File(const CMp3File&) = delete;
    CMp3File& operator=(const CMp3File&) = delete;

    // Reads the tags, opens the decoder and, for a full open, measures silence against the
    // threshold when the file gives no delay or padding. False when the file cannot be used;
    // std::bad_alloc when memory runs out (a tag whose buffer cannot be had is skipped).
    bool Open(const std::u16string& path, double thresholdDb, bool infoOnly);

    int Channels() const;       // from the first frame header
    int BytesPerSample() const; // of the decoder's output; 0 without channels
    int SampleRate() const;
    CMp3Decoder& Decoder() { return *m_decoder; }
    const Mp3Tags& Tags() const { return m_tags; }
    uint64_t AudioStart() const { return m_audioStart; }
    uint64_t AudioLength() const { return m_audioLength; }

private:
    std::u16string m_path;
    Id3v1Tag m_id3v1;
    Id3v2Tag m_id3v2;
    bool m_id3v1Read = false;
    bool m_id3v2Read = false;
    uint64_t m_audioStart = 0;
    uint64_t m_audioLength = 0;
    std::unique_ptr<CMp3Decoder> m_decoder;
    Mp3Tags m_tags;
};

// Create and open a file object; on success it replaces *out. std::bad_alloc as Open.
bool OpenMp3FileFull(const std::u16string& path, double thresholdDb,
                     std::unique_ptr<CMp3File>* out);
bool OpenMp3FileInfo(const std::u16string& path, double thresholdDb,
                     std::unique_ptr<CMp3File>* out);
