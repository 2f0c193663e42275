// Hand-built packets for the decoder, including the 20- and 32-bit paths that ffmpeg cannot
// encode: a small writer of our own emits the element syntax, escaped samples and Golomb
// codes (each value in its escape form, which every k accepts).
#include "AlacDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Packs bits the way the decoder reads them, most significant bit first: Put(1, 3) on a fresh
// writer leaves 0010 0000, the byte 0x20. Unused bits of the last byte are zero, so they serve as
// padding at the end of a packet.
class BitWriter {
public:
    // Takes the low `bits` bits of the value and ignores those above, so a negative sample cast to
    // unsigned can be passed as it is.
    void Put(uint64_t value, uint32_t bits) {
        for (uint32_t i = bits; i-- > 0;) {
            // A byte is added when its first bit is due, so a packet that ends on a byte boundary
            // gets no empty byte behind it.
            if (m_bit == 0)
                m_bytes.push_back(0);
            if ((value >> i) & 1)
                m_bytes.back() |= static_cast<uint8_t>(0x80 >> m_bit);
            m_bit = (m_bit + 1) & 7;
        }
    }
    // The next Put opens a new byte and the rest of the current one stays zero. On a byte boundary
    // this changes nothing.
    void Align() { m_bit = 0; }
    const Bytes& bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
    // Position of the next bit in the last byte, counted from the top; 0 also means that a new
    // byte is due.
    uint32_t m_bit = 0;
};

// Stream settings a test can override one by one. Cookie sends pb and mb to the decoder and
// Residuals computes with the same two fields, so both sides must be given the same object or
// their histories drift apart.
struct Config {
    uint32_t frameLength = 4096;
    uint8_t depth = 16;
    uint8_t channels = 2;
    uint8_t pb = 40, mb = 10, kb = 14;
    uint8_t compatible = 0;
};

// Gives the bare configuration, big-endian and without a box header: 4 bytes of frame length, 8
// single bytes and three 32-bit words, 24 in total. The order of the pushes is the layout.
Bytes Cookie(const Config& c) {
    Bytes b;
    auto be32 = [&b](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<uint8_t>(v >> s));
    };
    be32(c.frameLength);
    b.push_back(c.compatible);
    b.push_back(c.depth);
    b.push_back(c.pb);
    b.push_back(c.mb);
    b.push_back(c.kb);
    b.push_back(c.channels);
    b.push_back(0);
    b.push_back(255);
    be32(0);
    be32(0);
    be32(44100);
    return b;
}

// Writes the 23 bits that open a channel element, then a 32-bit frame count if partialCount is not
// 0. A count of 0 stands for a full packet, so an explicit count of zero cannot be written here.
void ElementHeader(BitWriter& w, uint32_t tag, uint32_t partialCount, uint32_t bytesShifted,
                   bool escaped, uint32_t reserved = 0) {
    w.Put(tag, 3);
    w.Put(0, 4);
    w.Put(reserved, 12);
    // Bit 3 announces the frame count, bits 2 and 1 hold the shifted bytes, bit 0 marks raw
    // samples. A compressed partial packet with 2 shifted bytes gives 8 | 4 = 12.
    w.Put((partialCount ? 8u : 0u) | (bytesShifted << 1) | (escaped ? 1u : 0u), 4);
    if (partialCount) {
        w.Put(partialCount >> 16, 16);
        w.Put(partialCount & 0xFFFF, 16);
    }
}

// Takes 16 bits plus 16 for each coefficient, which are all zero here. A pbFactor other than 4
// must also go to Residuals, since it scales the history on both sides.
void PredictorHeader(BitWriter& w, uint32_t order = 0, uint32_t pbFactor = 4) {
    w.Put(0, 4); // mode
    w.Put(9, 4); // denominator shift
    w.Put(pbFactor, 3);
    w.Put(order, 5);
    for (uint32_t i = 0; i < order; ++i)
        w.Put(0, 16);
}

// Residuals of an order-0 channel (the samples themselves) in the adaptive Golomb code,
// following the decoder's history so that zero runs appear where it expects them.
void Residuals(BitWriter& w, const std::vector<int32_t>& r, uint32_t chanBits, const Config& c,
               uint32_t pbFactor = 4) {
    // The factor counts in quarters: 40 * 4 / 4 leaves pb at 40.
    const uint32_t pb = c.pb * pbFactor / 4;
    uint32_t history = c.mb, zeroMode = 0;
    size_t i = 0;
    while (i < r.size()) {
        int64_t v = r[i];
        // Folds the sign into the lowest bit: 0, -1, 1, -2 become 0, 1, 2, 3. The 64-bit v keeps
        // the doubling from overflowing for 32-bit samples.
        uint32_t coded = static_cast<uint32_t>(v >= 0 ? 2 * v : -2 * v - 1);
        // After a run that stopped below the limit the next value cannot be zero, so it is sent
        // less one. That also means coded is at least 1 whenever zeroMode is 1, and the
        // subtraction does not wrap.
        uint32_t n = coded - zeroMode;
        // Nine one bits are the escape prefix, followed by the plain value. chanBits must
        // therefore be wide enough for the folded value, not just for the sample.
        w.Put(0x1FF, 9);
        w.Put(n, chanBits);
        ++i;
        // Works on coded, not on the reduced n. With the default settings a first sample of 5 is
        // coded as 10 and moves the history from 10 to 40 * 10 + 10 - (400 >> 9) = 410.
        history = pb * coded + history - ((pb * history) >> 9);
        // Large values pin the history. This also replaces the sum above where its 32-bit product
        // has wrapped for a very large sample.
        if (n > 0xFFFF)
            history = 0xFFFF;
        zeroMode = 0;
        // A history below 128 means that a run length comes next, even if the run is 0 long. A
        // first sample of 0 leaves the history at 10 and brings a run; a first sample of 5 gives
        // 410 and does not. Nothing follows the last sample.
        if ((history << 2) < 512 && i < r.size()) {
            zeroMode = 1;
            uint32_t run = 0;
            while (i + run < r.size() && r[i + run] == 0 && run < 65535)
                ++run;
            w.Put(0x1FF, 9);
            w.Put(run, 16);
            i += run;
            // A run of 65535 may have been cut by the limit, so the next value can still be zero
            // and must be sent unreduced.
            if (run >= 65535)
                zeroMode = 0;
            // The history restarts from zero after a run, whatever its length; keeping the old
            // value would put the next run length in the wrong place.
            history = 0;
        }
    }
}

// Signed values of the given width, the same on each run because the seed is fixed. With someZeros
// the second block of 50 in every 150 is silent: samples 50 to 99, 200 to 249 and so on.
std::vector<int32_t> RandomSamples(size_t n, uint32_t bits, uint32_t seed, bool someZeros = true) {
    std::mt19937 rng(seed);
    std::vector<int32_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t x = rng();
        // Moves the sample's top bit to bit 31 and back, which extends the sign: with 4 bits, 1111
        // becomes -1.
        int32_t s = static_cast<int32_t>(x << (32 - bits)) >> (32 - bits);
        v[i] = (someZeros && (i / 50) % 3 == 1) ? 0 : s;
    }
    return v;
}

// Uses a new decoder for each packet, so no state passes from one call to the next. An error from
// Init is returned before out and frames are touched; framesRequested 0 asks for the configured
// frame length.
int DecodePacket(const Config& c, const Bytes& packet, Bytes& out, uint32_t& frames,
                 uint32_t framesRequested = 0) {
    CAlacDecoder d;
    Bytes cookie = Cookie(c);
    int r = d.Init(cookie.data(), static_cast<uint32_t>(cookie.size()));
    if (r != 0)
        return r;
    const uint32_t bps = CAlacDecoder::BytesPerSample(c.depth);
    // The fill value is not zero, so a sample the decoder leaves unwritten cannot pass for
    // silence.
    out.assign(size_t{c.frameLength} * c.channels * bps, 0xEE);
    // An exact-size copy, so that any read past the packet is caught.
    std::vector<uint8_t> exact(packet);
    AlacBitReader reader(exact.data(), exact.size());
    return d.Decode(&reader, out.data(), framesRequested ? framesRequested : c.frameLength,
                    c.channels, &frames);
}

// Reads one little-endian sample without extending its sign. The index runs across channels, so
// channel ch of frame i is at i * channels + ch.
uint32_t Sample(const Bytes& out, size_t index, uint32_t bps) {
    uint32_t v = 0;
    for (uint32_t b = 0; b < bps; ++b)
        v |= uint32_t{out[index * bps + b]} << (8 * b);
    return v;
}

// Four bytes are a case of their own because shifting a 32-bit 1 by 32 is undefined. Three bytes
// give 0xFFFFFF.
uint32_t Mask(uint32_t bps) {
    return bps == 4 ? 0xFFFFFFFFu : (1u << (8 * bps)) - 1;
}

TEST(AlacDecoder, InitReadsTheConfigurationBehindOptionalHeaders) {
    Config c;
    c.depth = 24;
    c.channels = 6;
    Bytes conf = Cookie(c);
    Bytes alac = {0, 0, 0, 36, 'a', 'l', 'a', 'c', 0, 0, 0, 0};
    alac.insert(alac.end(), conf.begin(), conf.end());
    Bytes frma = {0, 0, 0, 12, 'f', 'r', 'm', 'a', 'a', 'l', 'a', 'c'};
    frma.insert(frma.end(), alac.begin(), alac.end());
    // The same 24 bytes are given bare, behind a 12-byte "alac" header (36 bytes) and behind a
    // further 12-byte "frma" box (48 bytes). Init must find the same configuration in each.
    for (const Bytes* cookie : {&conf, &alac, &frma}) {
        CAlacDecoder d;
        ASSERT_EQ(d.Init(cookie->data(), static_cast<uint32_t>(cookie->size())), 0);
        EXPECT_EQ(d.Config().frameLength, 4096u);
        EXPECT_EQ(d.Config().bitDepth, 24);
        EXPECT_EQ(d.Config().numChannels, 6);
        EXPECT_EQ(d.Config().sampleRate, 44100u);
    }
    CAlacDecoder d;
    // Both sizes are one byte short: 23 of 24, and 35 of 12 + 24.
    EXPECT_EQ(d.Init(conf.data(), 23), kAlacParamError);
    EXPECT_EQ(d.Init(alac.data(), 35), kAlacParamError);
    EXPECT_EQ(d.Init(nullptr, 24), kAlacParamError);
    struct Bad {
        const char* name;
        Config config;
    };
    Config v1, d18, f0;
    // Each bad configuration differs from the valid defaults in one field, so a refusal points to
    // that field.
    v1.compatible = 1;
    d18.depth = 18;
    f0.frameLength = 0;
    for (const Bad& b :
         {Bad{"compatible version 1", v1}, Bad{"depth 18", d18}, Bad{"frame length 0", f0}}) {
        Bytes k = Cookie(b.config);
        EXPECT_EQ(d.Init(k.data(), 24), kAlacParamError) << b.name;
    }
}

// One way through the element decoder. bytesShifted says how many low bytes of a sample are stored
// raw beside the coded high part, and mixRes 0 means that left and right are coded separately.
struct PathCase {
    const char* name;
    uint8_t depth;
    uint8_t channels;
    bool escaped;
    uint32_t bytesShifted;
    int32_t mixRes;
    uint32_t frames; // partial frame count, 0 for a full packet
};

// Builds a packet for random samples, decodes it and checks every output sample.
TEST(AlacDecoder, EveryDepthAndElementPathIsExact) {
    const PathCase cases[] = {
        {"16-bit mono compressed", 16, 1, false, 0, 0, 0},
        {"16-bit stereo mixed", 16, 2, false, 0, 2, 0},
        {"20-bit mono escaped", 20, 1, true, 0, 0, 0},
        {"20-bit mono compressed", 20, 1, false, 0, 0, 300},
        {"20-bit stereo escaped", 20, 2, true, 0, 0, 0},
        {"20-bit stereo compressed", 20, 2, false, 0, 0, 0},
        {"20-bit stereo mixed", 20, 2, false, 0, 3, 1000},
        {"24-bit mono escaped", 24, 1, true, 0, 0, 0},
        {"24-bit mono shifted", 24, 1, false, 1, 0, 0},
        {"24-bit stereo shifted and mixed", 24, 2, false, 1, 1, 0},
        {"32-bit mono escaped", 32, 1, true, 0, 0, 0},
        {"32-bit mono compressed", 32, 1, false, 0, 0, 500},
        {"32-bit mono shifted by 2", 32, 1, false, 2, 0, 0},
        {"32-bit stereo escaped", 32, 2, true, 0, 0, 100},
        {"32-bit stereo shifted by 2", 32, 2, false, 2, 0, 0},
        {"32-bit stereo shifted and mixed", 32, 2, false, 2, 2, 0},
        {"32-bit stereo shifted by 1", 32, 2, false, 1, 0, 700},
    };
    for (const PathCase& pc : cases) {
        SCOPED_TRACE(pc.name);
        Config c;
        c.depth = pc.depth;
        c.channels = pc.channels;
        c.frameLength = 2048;
        const uint32_t n = pc.frames ? pc.frames : c.frameLength;
        const uint32_t shift = 8 * pc.bytesShifted;
        // A pair needs one more bit, since the difference of two 16-bit samples takes 17. A 24-bit
        // pair with one shifted byte is coded in 24 - 8 + 1 = 17 bits.
        const uint32_t chanBits = pc.depth - shift + (pc.channels == 2 ? 1 : 0);
        // The expected channels: high parts within the coded width, low parts shifted.
        const uint32_t highBits = pc.depth - shift;
        std::vector<std::vector<int32_t>> high, low;
        for (uint32_t ch = 0; ch < pc.channels; ++ch) {
            // The seed differs by channel, so swapped channels would not pass.
            high.push_back(RandomSamples(n, highBits, 7 + ch));
            low.push_back(RandomSamples(n, 16, 99 + ch, false));
            // Keeps as many low bits as are shifted out, 0xFF for one byte. Without a shift the
            // mask is 0 and there is no low part.
            for (auto& v : low.back())
                v &= static_cast<int32_t>((1u << shift) - 1);
        }
        BitWriter w;
        ElementHeader(w, pc.channels == 2 ? 1 : 0, pc.frames, pc.bytesShifted, pc.escaped);
        if (pc.escaped) {
            // Raw samples alternate between the channels frame by frame, unlike the residuals
            // below, where one channel is written out before the next begins.
            for (uint32_t i = 0; i < n; ++i)
                for (uint32_t ch = 0; ch < pc.channels; ++ch)
                    w.Put(static_cast<uint32_t>(high[ch][i]), pc.depth);
        } else {
            const uint32_t mixBits = 2;
            w.Put(pc.channels == 2 ? mixBits : 0, 8);
            w.Put(static_cast<uint32_t>(pc.mixRes) & 0xFF, 8);
            for (uint32_t ch = 0; ch < pc.channels; ++ch)
                PredictorHeader(w);
            // The low parts come after the predictor headers of both channels and before the first
            // residual, and the loop is skipped when nothing is shifted.
            for (uint32_t i = 0; i < n && shift; ++i)
                for (uint32_t ch = 0; ch < pc.channels; ++ch)
                    w.Put(static_cast<uint32_t>(low[ch][i]), shift);
            std::vector<std::vector<int32_t>> coded = high;
            if (pc.channels == 2 && pc.mixRes != 0) {
                for (uint32_t i = 0; i < n; ++i) {
                    int32_t l = high[0][i], r = high[1][i];
                    int32_t v = l - r;
                    // With mixRes 2 and mixBits 2, l = 10 and r = 4 give v = 6 and a first channel
                    // of 4 + (12 >> 2) = 7. The way back is 7 + 6 - 3 = 10 for left and 10 - 6 = 4
                    // for right, exact because both directions round the same term. The low parts
                    // are not mixed.
                    coded[0][i] = r + ((pc.mixRes * v) >> mixBits);
                    coded[1][i] = v;
                }
            } else if (pc.channels == 2) {
                // Unmixed: left and right are stored as they are.
            }
            for (uint32_t ch = 0; ch < pc.channels; ++ch)
                Residuals(w, coded[ch], chanBits, c);
        }
        w.Put(7, 3);
        Bytes out;
        uint32_t frames = 0;
        ASSERT_EQ(DecodePacket(c, w.bytes(), out, frames, c.frameLength), 0);
        // For a partial packet the count in its header must win over the full frame length that
        // was asked for.
        ASSERT_EQ(frames, n);
        const uint32_t bps = CAlacDecoder::BytesPerSample(pc.depth);
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t ch = 0; ch < pc.channels; ++ch) {
                uint32_t expect = static_cast<uint32_t>(high[ch][i]);
                // A 20-bit sample sits at the top of its 3 bytes, hence 4 empty bits below it.
                // Mask then drops the extended sign, which Sample does not return.
                if (pc.depth == 20)
                    expect <<= 4;
                else if (shift && !pc.escaped)
                    expect = (expect << shift) | static_cast<uint32_t>(low[ch][i]);
                ASSERT_EQ(Sample(out, size_t{i} * pc.channels + ch, bps), expect & Mask(bps))
                    << "frame " << i << " channel " << ch;
            }
        }
    }
}

TEST(AlacDecoder, SmallPackedValues) {
    // A 20-bit sample of 1 is the bytes 10 00 00; a 24-bit escaped sample keeps its 3 bytes.
    struct Case {
        uint8_t depth;
        uint32_t value;
        Bytes bytes;
    };
    const Case cases[] = {{20, 1, {0x10, 0x00, 0x00}},
                          {20, 0xFFFFF, {0xF0, 0xFF, 0xFF}},
                          {24, 0x123456, {0x56, 0x34, 0x12}},
                          {32, 0x89ABCDEF, {0xEF, 0xCD, 0xAB, 0x89}},
                          {16, 0x8001, {0x01, 0x80}}};
    for (const Case& k : cases) {
        Config c;
        c.depth = k.depth;
        c.channels = 1;
        BitWriter w;
        // One raw frame, so the expected bytes can be read straight off the value: 0xFFFFF moved
        // up by 4 bits is 0xFFFFF0, stored as F0 FF FF.
        ElementHeader(w, 0, 1, 0, true);
        w.Put(k.value, k.depth);
        w.Put(7, 3);
        Bytes out;
        uint32_t frames = 0;
        ASSERT_EQ(DecodePacket(c, w.bytes(), out, frames), 0);
        EXPECT_EQ(frames, 1u);
        EXPECT_TRUE(std::equal(k.bytes.begin(), k.bytes.end(), out.begin())) << int(k.depth);
    }
}

TEST(AlacDecoder, MissingChannelsAreSilentAtEveryDepth) {
    for (uint8_t depth : {16, 20, 24, 32}) {
        SCOPED_TRACE(int(depth));
        Config c;
        c.depth = depth;
        c.channels = 2;
        BitWriter w;
        ElementHeader(w, 0, 10, 0, true); // one SCE for a stereo stream
        for (int i = 0; i < 10; ++i)
            w.Put(0x55, depth);
        w.Put(7, 3);
        Bytes out;
        uint32_t frames = 0;
        ASSERT_EQ(DecodePacket(c, w.bytes(), out, frames), 0);
        ASSERT_EQ(frames, 10u);
        const uint32_t bps = CAlacDecoder::BytesPerSample(depth);
        for (uint32_t i = 0; i < 10; ++i) {
            // The left channel must carry the value 0x55 and the right one must be written as
            // zero; the fill from DecodePacket is neither missing nor zero, so an untouched right
            // channel fails.
            EXPECT_NE(Sample(out, 2 * i, bps), 0u);
            EXPECT_EQ(Sample(out, 2 * i + 1, bps), 0u) << "frame " << i;
        }
    }
}

TEST(AlacDecoder, OtherElementsAreSkippedOrRefused) {
    Config c;
    c.channels = 1;
    // Two raw 16-bit frames, placed behind the elements to be skipped. If the decoder skips a
    // wrong number of bits, these values no longer come out.
    auto mono = [](BitWriter& w) {
        ElementHeader(w, 0, 2, 0, true);
        w.Put(0x1234, 16);
        w.Put(0x5678, 16);
    };
    struct Case {
        const char* name;
        std::function<void(BitWriter&)> build;
        int result;
    };
    const Case cases[] = {
        {"DSE then SCE",
         [&](BitWriter& w) {
             // A data element: tag, instance, align flag and a byte count of 3. These are 3 + 4 +
             // 1 + 8 = 16 bits, so the data starts on a byte boundary.
             w.Put(4, 3);
             w.Put(0, 4);
             w.Put(1, 1);
             w.Put(3, 8);
             w.Align();
             w.Put(0xABCDEF, 24);
             mono(w);
             w.Put(7, 3);
         },
         0},
        {"long FIL then SCE",
         [&](BitWriter& w) {
             // A count of 15 says that a second count follows. The filler is all ones, which would
             // read as the END tag 7 if the decoder skipped too little.
             w.Put(6, 3);
             w.Put(15, 4);
             w.Put(3, 8); // 15 + 3 - 1 bytes
             for (int i = 0; i < 17; ++i)
                 w.Put(0xFF, 8);
             mono(w);
             w.Put(7, 3);
         },
         0},
        {"DSE past the end",
         [&](BitWriter& w) {
             // Announces 200 bytes of data and ends right after the count.
             w.Put(4, 3);
             w.Put(0, 4);
             w.Put(0, 1);
             w.Put(200, 8);
         },
         kAlacParamError},
        {"CCE", [&](BitWriter& w) { w.Put(2, 3), w.Put(0, 13); }, kAlacParamError},
        {"PCE", [&](BitWriter& w) { w.Put(5, 3), w.Put(0, 13); }, kAlacParamError},
        {"reserved header bits", [&](BitWriter& w) { ElementHeader(w, 0, 0, 0, true, 1); },
         kAlacParamError},
        {"bytes shifted 3", [&](BitWriter& w) { ElementHeader(w, 0, 0, 3, false); },
         kAlacParamError},
        {"16-bit shifted by 2 leaves no bits",
         [&](BitWriter& w) {
             // Two shifted bytes take 16 bits of a 16-bit sample, so the coded part would be 0
             // bits wide.
             ElementHeader(w, 0, 0, 2, false);
             w.Put(0, 32);
         },
         kAlacParamError},
        {"partial count beyond the frame length",
         [&](BitWriter& w) { ElementHeader(w, 0, 4097, 0, true); }, kAlacParamError},
        {"empty packet", [&](BitWriter&) {}, kAlacParamError},
        {"no END", [&](BitWriter& w) { w.Put(6, 3), w.Put(0, 4); }, kAlacParamError},
    };
    for (const Case& k : cases) {
        BitWriter w;
        k.build(w);
        Bytes out;
        uint32_t frames = 0;
        EXPECT_EQ(DecodePacket(c, w.bytes(), out, frames), k.result) << k.name;
        // The samples are looked at for accepted packets; for a refused one the return code is the
        // whole test.
        if (k.result == 0) {
            EXPECT_EQ(frames, 2u) << k.name;
            EXPECT_EQ(Sample(out, 0, 2), 0x1234u) << k.name;
            EXPECT_EQ(Sample(out, 1, 2), 0x5678u) << k.name;
        }
    }
}

TEST(AlacDecoder, ImpossibleWidthsAreStreamErrors) {
    // A compressed 32-bit pair without shifted bytes would need 33-bit samples.
    Config c;
    c.depth = 32;
    c.channels = 2;
    BitWriter w;
    // The width would be 32 - 0 + 1 = 33 bits, which is known as soon as the header has been read.
    ElementHeader(w, 1, 4, 0, false);
    w.Put(0, 16);
    PredictorHeader(w);
    PredictorHeader(w);
    for (int i = 0; i < 16; ++i)
        w.Put(0, 8);
    Bytes out;
    uint32_t frames = 0;
    EXPECT_EQ(DecodePacket(c, w.bytes(), out, frames), kAlacParamError);
    // Mix bits of 32 or more cannot shift a 32-bit product.
    Config s;
    s.channels = 2;
    BitWriter m;
    // Apart from the mix bits of 40 this is a well-formed packet: 16-bit pairs coded in 17 bits,
    // ending with END.
    ElementHeader(m, 1, 4, 0, false);
    m.Put(40, 8);
    m.Put(1, 8);
    PredictorHeader(m);
    PredictorHeader(m);
    Residuals(m, {1, 2, 3, 4}, 17, s);
    Residuals(m, {1, 2, 3, 4}, 17, s);
    m.Put(7, 3);
    EXPECT_EQ(DecodePacket(s, m.bytes(), out, frames), kAlacParamError);
    // More frames than the configuration allows.
    EXPECT_EQ(DecodePacket(s, m.bytes(), out, frames, 4097), kAlacParamError);
}

TEST(AlacDecoder, PredictorWarmUpStopsAtTheFrameCount) {
    // An order-8 predictor over a 3-frame packet with a 4-frame configuration.
    Config c;
    c.channels = 1;
    c.frameLength = 4;
    BitWriter w;
    ElementHeader(w, 0, 3, 0, false);
    w.Put(0, 16);
    // With eight coefficients the first samples are warm-up, each stored as its difference from
    // the one before. Three frames end before the warm-up does.
    PredictorHeader(w, 8);
    Residuals(w, {5, -3, 2}, 16, c);
    w.Put(7, 3);
    Bytes out;
    uint32_t frames = 0;
    ASSERT_EQ(DecodePacket(c, w.bytes(), out, frames), 0);
    EXPECT_EQ(frames, 3u);
    // Running sums of the residuals: 5, then 5 - 3 = 2, then 2 + 2 = 4.
    EXPECT_EQ(Sample(out, 0, 2), 5u);
    EXPECT_EQ(Sample(out, 1, 2), 2u);
    EXPECT_EQ(Sample(out, 2, 2), 4u);
}

TEST(AlacDecoder, TruncatedAndCorruptedPacketsNeverReadPastTheirEnd) {
    Config c;
    c.channels = 2;
    c.frameLength = 512;
    BitWriter w;
    ElementHeader(w, 1, 0, 0, false);
    w.Put(2, 8);
    w.Put(1, 8);
    PredictorHeader(w);
    PredictorHeader(w);
    // The values go in without mixing although the header asks for it. Only the return code
    // matters in this test, and 14-bit values leave room in the 17-bit width.
    Residuals(w, RandomSamples(512, 14, 1), 17, c);
    Residuals(w, RandomSamples(512, 14, 2), 17, c);
    w.Put(7, 3);
    const Bytes full = w.bytes();
    Bytes out;
    uint32_t frames = 0;
    ASSERT_EQ(DecodePacket(c, full, out, frames), 0);
    // Tries prefixes from the empty packet up to the one that lacks the last two bytes. Each has
    // lost its END and must be refused.
    for (size_t cut = 0; cut + 1 < full.size(); ++cut) {
        Bytes part(full.begin(), full.begin() + cut);
        EXPECT_EQ(DecodePacket(c, part, out, frames), kAlacParamError) << cut;
    }
    // The fixed seed makes the same damaged packets come back on the next run.
    std::mt19937 rng(5);
    for (int i = 0; i < 3000; ++i) {
        Bytes bad = full;
        // One to four bit flips by turns; two may hit the same bit and cancel out.
        for (int k = 0; k < 1 + i % 4; ++k)
            bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        // Every seventh packet is also cut, to a length from 0 to one byte less than the full
        // size.
        if (i % 7 == 0)
            bad.resize(rng() % bad.size());
        DecodePacket(c, bad, out, frames); // any result, but no fault
    }
}

} // namespace
