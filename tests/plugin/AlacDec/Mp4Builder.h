// Builds .m4a files box by box for the tests: any chunk layout, either chunk-offset table,
// any sound description version, extra tracks, and broken values where a test wants them.
#pragma once

#include "Mp4Parser.h"
#include "support/TestFiles.h"

#include <string>
#include <vector>

namespace alactest {

using testing_support::Bytes;
using testing_support::PutBe16;
using testing_support::PutBe32;
using testing_support::PutBe64;
using testing_support::PutText;

// The size field counts its own 4 bytes and the 4 of the type, so a 4-byte payload gives 12. The
// type must have exactly four characters, or the size no longer fits the box.
inline Bytes Box(const std::string& type, const Bytes& payload) {
    Bytes b;
    PutBe32(b, static_cast<uint32_t>(payload.size() + 8));
    PutText(b, type);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Joins boxes in the given order; an empty part adds nothing, which lets callers pass optional
// boxes without a test.
inline Bytes Cat(const std::vector<Bytes>& parts) {
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// Puts one 32-bit word before the body, with the version in its top byte and the flags in the
// lower three.
inline Bytes FullBox(const std::string& type, const Bytes& body, uint32_t versionFlags = 0) {
    Bytes p;
    PutBe32(p, versionFlags);
    p.insert(p.end(), body.begin(), body.end());
    return Box(type, p);
}

// The packets and configuration of an existing file, read with our own parser.
struct AlacStream {
    // One entry per packet in file order, the form in which BuildM4a lays them out again.
    std::vector<Bytes> packets;
    Bytes alacBox; // the whole "alac" box
    std::vector<Mp4SttsEntry> stts;
};

// Appends to s.packets, so s should be fresh. When the file cannot be parsed, is not ALAC or has
// no chunks, the function returns false and leaves s as it was.
inline bool ExtractStream(const std::string& path, AlacStream& s) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    Mp4Info info;
    bool ok = ParseMp4File(f, info) == 0 && info.track.IsAlac();
    const Mp4Track& t = info.track;
    // The copy of the "alac" box below needs 36 bytes: 12 of header and 24 of configuration.
    ok = ok && t.stco.size() + t.co64.size() > 0 && t.cookieSize >= 36;
    if (ok) {
        // ffmpeg writes one chunk run per stsc entry; walk them in order.
        Bytes file = testing_support::ReadFileBytes(path);
        uint64_t packet = 0;
        size_t chunks = t.stco.size() ? t.stco.size() : t.co64.size();
        for (size_t c = 0; c < chunks && packet < t.sampleCount; ++c) {
            uint64_t off = t.stco.size() ? t.stco[c] : t.co64[c];
            // The last entry that starts at or before this chunk applies, and chunks count from 1
            // in the table. With entries {1, 4 packets} and {3, 2 packets}, chunks 1 and 2 hold 4
            // packets and later ones hold 2.
            uint32_t n = 0;
            for (const Mp4StscEntry& e : t.stsc)
                if (e.firstChunk <= c + 1)
                    n = e.samplesPerChunk;
            // Packets lie back to back in a chunk, so each offset is the one before plus its size.
            // The sample count stops the walk if the last chunk is described as longer than it is.
            for (uint32_t i = 0; i < n && packet < t.sampleCount; ++i, ++packet) {
                uint32_t size = t.PacketSize(packet);
                s.packets.emplace_back(file.begin() + off, file.begin() + off + size);
                off += size;
            }
        }
        s.alacBox.assign(t.cookie, t.cookie + 36);
        s.stts = t.stts;
    }
    std::fclose(f);
    return ok;
}

// Says how BuildM4a and Trak arrange a track. The defaults give one chunk with a 32-bit offset
// table and a plain "alac" entry.
struct TrackLayout {
    std::vector<uint32_t> packetsPerChunk; // repeated until every packet is placed
    uint32_t gap = 0;                      // junk bytes before every chunk
    bool co64 = false;
    uint16_t soundVersion = 0;
    bool waveWrapper = false; // the "alac" box inside a QuickTime "wave" box
    // Writes one size and a count in place of the size table. Both come from the two fields below
    // and are not compared with the real packets, so a test can make them disagree.
    bool constantSize = false;
    uint32_t constantSampleSize = 0;
    uint32_t constantSampleCount = 0;
    // Type of the sample entry only; the configuration box inside it stays as it was extracted.
    std::string format = "alac";
};

// Sample description with one "alac" entry.
inline Bytes SampleDescription(const Bytes& alacBox, uint16_t version, bool wave, uint16_t channels,
                               uint32_t rate, const std::string& format = "alac") {
    // The fields up to the version-specific part take 28 bytes, or 36 with the header that Box
    // adds.
    Bytes e;
    for (int i = 0; i < 6; ++i)
        e.push_back(0);
    PutBe16(e, 1);       // data reference index
    PutBe16(e, version); // sound description version
    PutBe16(e, 0);       // revision
    PutBe32(e, 0);       // vendor
    // Version 2 has fixed values in these old fields; the real channel count follows in its
    // extension.
    PutBe16(e, version == 2 ? 3 : channels);
    PutBe16(e, version == 2 ? 16 : 16);
    PutBe16(e, version == 2 ? 0xFFFE : 0);
    PutBe16(e, 0);
    // The rate is 16.16 fixed point, so it must be below 65536: 44100 becomes 0xAC440000.
    PutBe32(e, version == 2 ? 0x00010000 : (rate << 16));
    if (version == 1) {
        // Version 1 adds four 32-bit words, so the boxes inside the entry start 16 bytes later
        // than in version 0.
        for (uint32_t v : {4096u, 4u, 4u, 2u})
            PutBe32(e, v);
    } else if (version == 2) {
        // Counts from the start of the entry: 36 bytes up to here and 36 in this extension. The
        // rate below is always 44100, whatever the rate argument says.
        PutBe32(e, 72);                  // size of the struct
        PutBe64(e, 0x40E5888000000000u); // 44100.0 as a double
        PutBe32(e, channels);
        PutBe32(e, 0x7F000000);
        PutBe32(e, 0);
        PutBe32(e, 0);
        PutBe32(e, 0);
        PutBe32(e, 4096);
    }
    if (wave) {
        Bytes frma;
        PutText(frma, "alac");
        // The wrapper holds the format, the configuration and an 8-byte box of type 0 that closes
        // the list.
        e = Cat({e, Box("wave", Cat({Box("frma", frma), alacBox, Bytes{0, 0, 0, 8, 0, 0, 0, 0}}))});
    } else {
        e = Cat({e, alacBox});
    }
    Bytes body;
    PutBe32(body, 1);
    body = Cat({body, Box(format, e)});
    return FullBox("stsd", body);
}

// One track's trak box, given where its chunks lie.
inline Bytes Trak(const Bytes& stsd, const std::vector<Mp4SttsEntry>& stts,
                  const std::vector<Mp4StscEntry>& stsc, const std::vector<uint32_t>& sizes,
                  const std::vector<uint64_t>& chunkOffsets, const TrackLayout& layout,
                  const std::string& handler = "soun") {
    // One buffer serves all the tables in turn, so each must be wrapped in its box before the
    // buffer is cleared for the next.
    Bytes b;
    PutBe32(b, static_cast<uint32_t>(stts.size()));
    for (const auto& e : stts) {
        PutBe32(b, e.sampleCount);
        PutBe32(b, e.sampleDelta);
    }
    Bytes sttsBox = FullBox("stts", b);
    b.clear();
    PutBe32(b, static_cast<uint32_t>(stsc.size()));
    for (const auto& e : stsc) {
        PutBe32(b, e.firstChunk);
        PutBe32(b, e.samplesPerChunk);
        PutBe32(b, e.sampleDescriptionIndex);
    }
    Bytes stscBox = FullBox("stsc", b);
    b.clear();
    if (layout.constantSize) {
        PutBe32(b, layout.constantSampleSize);
        PutBe32(b, layout.constantSampleCount);
    } else {
        // A size of 0 means that sizes differ and a table with one entry per packet follows.
        PutBe32(b, 0);
        PutBe32(b, static_cast<uint32_t>(sizes.size()));
        for (uint32_t s : sizes)
            PutBe32(b, s);
    }
    Bytes stszBox = FullBox("stsz", b);
    b.clear();
    PutBe32(b, static_cast<uint32_t>(chunkOffsets.size()));
    for (uint64_t o : chunkOffsets) {
        // Without co64 an offset is cut to 32 bits.
        if (layout.co64)
            PutBe64(b, o);
        else
            PutBe32(b, static_cast<uint32_t>(o));
    }
    Bytes chunkBox = FullBox(layout.co64 ? "co64" : "stco", b);
    Bytes hdlr;
    // The handler type comes after a zero word. The 13 zero bytes behind it are 12 reserved ones
    // and an empty name.
    PutBe32(hdlr, 0);
    PutText(hdlr, handler);
    for (int i = 0; i < 13; ++i)
        hdlr.push_back(0);
    Bytes stbl = Box("stbl", Cat({stsd, sttsBox, stscBox, stszBox, chunkBox}));
    Bytes minf = Box("minf", Cat({FullBox("smhd", Bytes(4, 0)), stbl}));
    // The zero bodies have the length of version 0 boxes but carry no values, so the time scale in
    // "mdhd" is 0. Another handler makes a track that is not audio, for use as extraBefore.
    Bytes mdia = Box("mdia", Cat({FullBox("mdhd", Bytes(20, 0)), FullBox("hdlr", hdlr), minf}));
    return Box("trak", Cat({FullBox("tkhd", Bytes(80, 0)), mdia}));
}

inline Bytes Ftyp() {
    Bytes f;
    PutText(f, "M4A ");
    PutBe32(f, 512);
    PutText(f, "M4A isomiso2");
    return Box("ftyp", f);
}

// ftyp, mdat with the packets in chunks as the layout says, then moov with the tracks
// (extraBefore: trak boxes placed before the audio track; extraMoov: more boxes in moov).
inline Bytes BuildM4a(const AlacStream& s, const TrackLayout& layout, uint16_t channels,
                      uint32_t rate, const std::vector<Bytes>& extraBefore = {},
                      const Bytes& extraMoov = {}) {
    Bytes ftyp = Ftyp();
    Bytes mdat;
    std::vector<uint64_t> offsets;
    std::vector<Mp4StscEntry> stsc;
    std::vector<uint32_t> sizes;
    // File position of the first byte inside "mdat". Since "moov" comes last, its size has no
    // effect on the chunk offsets and they can be fixed before it is built.
    const uint64_t base = ftyp.size() + 8;
    size_t p = 0, run = 0;
    while (p < s.packets.size()) {
        // The list is used in a circle and the last chunk takes what is left: 10 packets with {4}
        // give chunks of 4, 4 and 2. At least one entry must be above 0, since a chunk of 0
        // packets brings the loop no further.
        uint32_t n = layout.packetsPerChunk.empty()
                         ? static_cast<uint32_t>(s.packets.size())
                         : layout.packetsPerChunk[run % layout.packetsPerChunk.size()];
        n = std::min<uint32_t>(n, static_cast<uint32_t>(s.packets.size() - p));
        for (uint32_t g = 0; g < layout.gap; ++g)
            mdat.push_back(static_cast<uint8_t>(0xA5 ^ g));
        // Taken after the junk bytes, so the offset points at the first packet and a reader that
        // assumes chunks without gaps goes wrong.
        offsets.push_back(base + mdat.size());
        // A new entry is needed only where the chunk length changes. Chunks of 4, 4 and 2 give two
        // entries, one from chunk 1 and one from chunk 3.
        if (stsc.empty() || stsc.back().samplesPerChunk != n)
            stsc.push_back({static_cast<uint32_t>(offsets.size()), n, 1});
        for (uint32_t i = 0; i < n; ++i, ++p) {
            mdat.insert(mdat.end(), s.packets[p].begin(), s.packets[p].end());
            sizes.push_back(static_cast<uint32_t>(s.packets[p].size()));
        }
        ++run;
    }
    Bytes stsd = SampleDescription(s.alacBox, layout.soundVersion, layout.waveWrapper, channels,
                                   rate, layout.format);
    // The time table is passed on unchanged, so it should cover the same number of packets as
    // s.packets.
    Bytes trak = Trak(stsd, s.stts, stsc, sizes, offsets, layout);
    Bytes mvhd = FullBox("mvhd", Bytes(96, 0));
    Bytes moov = Box("moov", Cat({mvhd, Cat(extraBefore), trak, extraMoov}));
    return Cat({ftyp, Box("mdat", mdat), moov});
}

} // namespace alactest
