/*
 * Decodes one ALAC packet at a time into interleaved little-endian PCM. Init reads the cookie and
 * sizes the work buffers, and has to succeed before Decode. Decode walks the packet's tagged
 * elements; DecodeSingle and DecodePair take each audio element through its header, predictor
 * settings, Golomb-coded residuals and prediction, then undo the stereo mix and write the samples
 * into their output columns. The work buffers are shared by all elements, so each element is
 * written out before the next is read. Reading past the packet's end yields zeros and sets a
 * lasting overrun flag, which the callers test after a group of reads.
 */
#include "AlacDecoder.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// These are the three-bit tags in front of each element. Decode handles the single, pair, LFE,
// data, fill and end tags and refuses the other two.
enum ElementType : uint32_t {
    ID_SCE = 0, // single channel
    ID_CPE = 1, // channel pair
    ID_CCE = 2,
    ID_LFE = 3,
    ID_DSE = 4,
    ID_PCE = 5,
    ID_FIL = 6,
    ID_END = 7,
};

// Adaptive Golomb constants of the format.
constexpr uint32_t kHistoryShift = 9; // history unit 512
constexpr uint32_t kHistoryUnit = 1u << kHistoryShift;
constexpr uint32_t kMeanMulShift = 2;
// Works out as 9 - 2 - 1 = 6, which makes kMeanOffset 16, a quarter of the 64 it is divided by.
constexpr uint32_t kMeanDenShift = kHistoryShift - kMeanMulShift - 1;
constexpr uint32_t kMeanOffset = 1u << (kMeanDenShift - 2);
constexpr uint32_t kBitOffset = 24;
// Nine leading ones mark an escape: the value follows as raw bits instead of a quotient and
// suffix.
constexpr uint32_t kMaxPrefix = 9;
constexpr uint32_t kRunEscapeBits = 16;
constexpr uint32_t kMeanClamp = 0xFFFF;

// Eight bytes from bytePos, big-endian, zeros past the end.
inline uint64_t Load64(const uint8_t* data, size_t size, size_t bytePos) {
    // The fast path needs all eight bytes inside the packet; memcpy allows any alignment, and the
    // swap turns big-endian data into a little-endian host's number. For size 10 and bytePos 8 the
    // loop below delivers the two last bytes followed by six zeros.
    if (bytePos + 8 <= size) {
        uint64_t v;
        std::memcpy(&v, data + bytePos, 8);
        return __builtin_bswap64(v);
    }
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i)
        v = (v << 8) | (bytePos + i < size ? data[bytePos + i] : 0u);
    return v;
}

// The bits at pos, left-aligned; at least 57 of them are valid.
inline uint64_t Window(const uint8_t* data, size_t size, size_t pos) {
    // Up to seven bits are shifted out at the top, which is why only 57 are certain. Position 13,
    // for example, loads from byte 1 and shifts by 5.
    return Load64(data, size, pos >> 3) << (pos & 7);
}

inline uint32_t LeadingOnes(uint64_t w) {
    // The count-leading-zeros builtin is undefined for 0, so a window of nothing but ones is
    // answered separately.
    uint64_t inv = ~w;
    return inv == 0 ? 64u : static_cast<uint32_t>(__builtin_clzll(inv));
}

inline uint32_t LeadingZeros32(uint32_t v) {
    return v == 0 ? 32u : static_cast<uint32_t>(__builtin_clz(v));
}

// Two's-complement helpers: the format's arithmetic is 32-bit and wraps.
inline int32_t Wrap(uint32_t v) {
    return static_cast<int32_t>(v);
}
// Signed overflow is undefined in C++, so the sums, differences and products are formed as
// unsigned values and converted back.
inline int32_t Add(int32_t a, int32_t b) {
    return Wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub(int32_t a, int32_t b) {
    return Wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Mul(int32_t a, int32_t b) {
    return Wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t SignOf(int32_t v) {
    return (v > 0) - (v < 0);
}
// Moves the value's sign bit to bit 31 and shifts it back arithmetically. The shift is 32 minus
// the width: for 16 bits, 0xFFFF with shift 16 becomes -1.
inline int32_t SignExtend(uint32_t v, uint32_t shift) {
    return static_cast<int32_t>(v << shift) >> shift;
}

// mb0 is the starting history, pb the speed of its adaptation, kb the upper limit for suffix bits
// and wb a mask made from kb for the modulus of zero runs.
struct AgParams {
    uint32_t mb0;
    uint32_t pb;
    uint32_t kb;
    uint32_t wb;
    uint32_t maxRun;
};

} // namespace

// Reads at most 32 bits, well within the 57 that Window guarantees. Zero bits return early because
// a shift by 64 is undefined. A read that does not fit consumes the rest of the packet and returns
// 0, so later reads fail as well.
uint32_t ReadStreamBits(AlacBitReader& reader, uint32_t bits) {
    if (bits == 0)
        return 0;
    const size_t limit = reader.byteSize * 8;
    if (reader.bitPos + bits > limit) {
        reader.overrun = true;
        reader.bitPos = limit;
        return 0;
    }
    uint64_t w = Window(reader.data, reader.byteSize, reader.bitPos);
    reader.bitPos += bits;
    return static_cast<uint32_t>(w >> (64 - bits));
}

uint32_t AlacReadBits(AlacBitReader& reader, uint32_t bits) {
    return ReadStreamBits(reader, bits);
}

uint32_t AlacReadSmallBits(AlacBitReader& reader, uint32_t bits) {
    return ReadStreamBits(reader, bits);
}

void AlacAdvanceBits(AlacBitReader& reader, size_t bits) {
    const size_t limit = reader.byteSize * 8;
    // Compares with the room left instead of adding to the position, so a very large skip cannot
    // wrap around and pass. The min keeps the subtraction from going below zero.
    if (bits > limit - std::min(reader.bitPos, limit)) {
        reader.overrun = true;
        reader.bitPos = limit;
        return;
    }
    reader.bitPos += bits;
}

static void AlacByteAlign(AlacBitReader& reader) {
    // Position 13 has 3 bits to go to 16; the outer mask turns the 8 of an already aligned
    // position into 0.
    size_t rest = (8 - (reader.bitPos & 7)) & 7;
    AlacAdvanceBits(reader, rest);
}

static AgParams SetAdaptiveGolombParams(uint32_t mb, uint32_t pb, uint32_t kb, uint32_t maxRun) {
    AgParams p;
    p.mb0 = mb;
    p.pb = pb;
    p.kb = kb;
    // kb comes from a cookie byte and may be 32 or more, where the shift would be undefined.
    p.wb = kb >= 32 ? 0xFFFFFFFFu : (1u << kb) - 1;
    p.maxRun = maxRun;
    return p;
}

// A Golomb value with modulus m and k suffix bits after a unary prefix. bits 0 stands for the
// 16-bit run-length escape; otherwise the escape carries a raw value of that width.
static inline uint32_t GolombValue(const uint8_t* data, size_t size, size_t& pos, uint32_t m,
                                   uint32_t k, uint32_t escapeBits) {
    // One window covers a whole code: an escape takes 9 bits plus at most 32, and an ordinary code
    // takes a prefix of up to 8 ones, a zero and a short suffix.
    uint64_t w = Window(data, size, pos);
    uint32_t pre = LeadingOnes(w);
    if (pre >= kMaxPrefix) {
        pos += kMaxPrefix + escapeBits;
        return static_cast<uint32_t>((w << kMaxPrefix) >> (64 - escapeBits));
    }
    pos += pre + 1;
    // Here m is 0 too, so the value is 0 whatever the prefix; the shift by 64 below would be
    // undefined.
    if (k == 0)
        return 0;
    // With k = 3 and m = 7, the bits 110 101 have prefix 2 and suffix 5: the value is 2 * 7 + 5 -
    // 1 = 18 and six bits are used. Had the suffix begun with 00, the value would be 14 and only
    // five bits used, the third belonging to the next code.
    uint32_t v = static_cast<uint32_t>((w << (pre + 1)) >> (64 - k));
    // A suffix of 0 or 1 is written with one bit less.
    if (v >= 2) {
        pos += k;
        return pre * m + v - 1;
    }
    pos += k - 1;
    return pre * m;
}

// For lengths of zero runs, whose escape carries 16 raw bits.
static inline uint32_t AdaptiveGolombGet(const uint8_t* data, size_t size, size_t& pos, uint32_t m,
                                         uint32_t k) {
    return GolombValue(data, size, pos, m, k, kRunEscapeBits);
}

// For sample values, whose escape is as wide as the channel's samples, so that every residual can
// be written.
static inline uint32_t AdaptiveGolombGet32(const uint8_t* data, size_t size, size_t& pos,
                                           uint32_t m, uint32_t k, uint32_t maxBits) {
    return GolombValue(data, size, pos, m, k, maxBits);
}

// Fills out with exactly numSamples residuals or fails. The suffix width follows a running average
// of recent magnitudes. The reader's position moves only on success.
static int AdaptiveGolombDecompress(const AgParams& params, AlacBitReader& reader, int32_t* out,
                                    uint32_t numSamples, uint32_t maxBits) {
    const uint8_t* data = reader.data;
    const size_t size = reader.byteSize;
    const size_t maxPos = size * 8;
    size_t pos = reader.bitPos;
    uint32_t history = params.mb0;
    uint32_t zeroMode = 0;
    uint32_t c = 0;
    while (c < numSamples) {
        // Window supplies zeros past the end, so a cut-off packet would otherwise decode as
        // plausible values.
        if (pos >= maxPos)
            return kAlacParamError;
        // k is the base-2 logarithm of the mean plus 3, rounded down: a history of 5120 has mean
        // 10, and 13 gives k = 3 and m = 7. The cookie's kb limits it.
        uint32_t k = 31 - LeadingZeros32((history >> kHistoryShift) + 3);
        k = std::min(k, params.kb);
        uint32_t m = (1u << k) - 1;
        uint32_t n = AdaptiveGolombGet32(data, size, pos, m, k, maxBits);
        // A value right after a zero run cannot itself be zero, or the run would have been longer,
        // so it is stored one smaller and zeroMode adds the one back.
        uint32_t coded = n + zeroMode;
        // The sign sits in the lowest bit: codes 0, 1, 2, 3, 4 stand for 0, -1, 1, -2, 2.
        uint32_t magnitude = (coded + 1) >> 1;
        out[c++] = (coded & 1) ? Wrap(0u - magnitude) : Wrap(magnitude);
        // A decaying average in units of 512. With pb 40, history 5120 and coded 20 the new
        // history is 800 + 5120 - 400 = 5520.
        history = params.pb * coded + history - ((params.pb * history) >> kHistoryShift);
        // A very large value sets the history to a fixed level instead of the computed one.
        if (n > kMeanClamp)
            history = kMeanClamp;
        zeroMode = 0;
        // True for a history below 128. No run length is stored once the last sample has been
        // reached.
        if ((history << kMeanMulShift) < kHistoryUnit && c < numSamples) {
            // A run of zeros follows a quiet stretch.
            zeroMode = 1;
            // The quieter the signal, the wider the suffix: history 0 gives 32 - 24 + 0 = 8 bits,
            // history 100 gives 25 - 24 + 1 = 2. A history below 128 has at least 25 leading
            // zeros, so the unsigned subtraction cannot wrap.
            uint32_t rk =
                LeadingZeros32(history) - kBitOffset + ((history + kMeanOffset) >> kMeanDenShift);
            uint32_t rm = ((1u << rk) - 1) & params.wb;
            uint32_t run = AdaptiveGolombGet(data, size, pos, rm, rk);
            // Has to come before the fill, which would otherwise write past the end of out.
            if (run > numSamples - c)
                return kAlacParamError;
            std::fill(out + c, out + c + run, 0);
            c += run;
            // 65535 is the most the 16-bit escape can express, so the silence may go on after it.
            // The next value may then be zero and must not be raised by one.
            if (run >= 65535)
                zeroMode = 0;
            history = 0;
        }
    }
    // The last code may have begun inside the packet and ended beyond it, which the test at the
    // top of the loop does not see.
    if (pos > maxPos)
        return kAlacParamError;
    reader.bitPos = pos;
    return kAlacNoErr;
}

// Adaptive FIR prediction with sign-driven coefficient updates. N > 0 is the order; the fixed
// orders let the compiler unroll the common cases.
template <int N>
static void PredictFixed(const int32_t* residual, int32_t* out, uint32_t num, int16_t* coefs,
                         int order, uint32_t chanShift, uint32_t denShift) {
    // With a fixed N the loop bounds are compile-time constants; N = 0 uses the order given at run
    // time. The arithmetic is the same in both cases.
    const int n = N > 0 ? N : order;
    // Half of the divisor, for rounding: 256 when denShift is 9. A denShift of 0 needs no rounding
    // and would make the shift count negative.
    const int32_t denHalf = denShift == 0 ? 0 : (1 << (denShift - 1));
    // Each prediction needs order + 1 earlier samples, which the caller's warm-up has produced.
    for (uint32_t j = static_cast<uint32_t>(n) + 1; j < num; ++j) {
        const int32_t* recent = out + j - 1; // recent[-t]: t samples before the newest
        // The oldest sample in reach serves as the base: the coefficients weigh differences from
        // it, and it is added back to the prediction. At order 4 and j = 5 the base is out[0] and
        // the differences use out[4] to out[1].
        const int32_t top = out[j - n - 1];
        uint32_t sum = 0;
        for (int t = 0; t < n; ++t)
            sum += static_cast<uint32_t>(coefs[t]) * static_cast<uint32_t>(Sub(recent[-t], top));
        int32_t del = residual[j];
        // A copy of the residual that the update loops use up; del itself still goes into the
        // sample.
        int32_t del0 = del;
        int32_t sg = SignOf(del);
        int32_t predicted = Add(top, Wrap(sum + static_cast<uint32_t>(denHalf)) >> denShift);
        out[j] = SignExtend(static_cast<uint32_t>(Add(del, predicted)), chanShift);
        // A positive residual means the prediction was too low, so each coefficient visited moves
        // one step in the direction that raises it. The encoder adapts in the same way, so any
        // change in order, rounding or stopping point would spoil the samples that follow.
        if (sg > 0) {
            for (int t = n - 1; t >= 0; --t) {
                int32_t dd = Sub(top, recent[-t]);
                int32_t sgn = SignOf(dd);
                coefs[t] = static_cast<int16_t>(coefs[t] - sgn);
                // Works from the oldest coefficient, with weight 1, to the newest, with weight n.
                // At order 4, residual 5, denShift 2 and differences of 8, the steps take off 2
                // and then 4: 5, 3, -1. Two coefficients change and the loop stops.
                del0 = Sub(del0, Mul(n - t, Mul(sgn, dd) >> denShift));
                if (del0 <= 0)
                    break;
            }
        } else if (sg < 0) {
            // The mirror case: the products are negative, so del0 climbs towards zero and the loop
            // stops when it gets there.
            for (int t = n - 1; t >= 0; --t) {
                int32_t dd = Sub(top, recent[-t]);
                int32_t sgn = SignOf(dd);
                coefs[t] = static_cast<int16_t>(coefs[t] + sgn);
                del0 = Sub(del0, Mul(n - t, Mul(-sgn, dd) >> denShift));
                if (del0 >= 0)
                    break;
            }
        }
    }
}

// Turns residuals into samples by one of three ways: order 0 copies, order 31 is a running sum
// without coefficients, and other orders use the adaptive filter. Only the first two ways accept
// null coefs, and DecodeChannel relies on that for order 31.
static void UnpackPredictor(const int32_t* residual, int32_t* out, uint32_t num, int16_t* coefs,
                            int order, uint32_t chanBits, uint32_t denShift) {
    if (num == 0)
        return;
    const uint32_t chanShift = 32 - chanBits;
    out[0] = residual[0];
    if (order == 0) {
        if (out != residual)
            std::memcpy(out + 1, residual + 1, (num - 1) * sizeof(int32_t));
        return;
    }
    // Residuals 5, 3, -2 become 5, 8, 6. The running value is kept in prev, so residual and out
    // may be the same buffer.
    if (order == 31) {
        int32_t prev = out[0];
        for (uint32_t j = 1; j < num; ++j) {
            prev = SignExtend(static_cast<uint32_t>(Add(residual[j], prev)), chanShift);
            out[j] = prev;
        }
        return;
    }
    // Warm-up: the first order samples integrate; never past the packet's frames.
    const uint32_t warm = std::min<uint32_t>(static_cast<uint32_t>(order) + 1, num);
    for (uint32_t j = 1; j < warm; ++j)
        out[j] = SignExtend(static_cast<uint32_t>(Add(residual[j], out[j - 1])), chanShift);
    // When the packet has no more samples than the warm-up, the filter's loop does not run at all.
    switch (order) {
    case 4:
        PredictFixed<4>(residual, out, num, coefs, order, chanShift, denShift);
        break;
    case 8:
        PredictFixed<8>(residual, out, num, coefs, order, chanShift, denShift);
        break;
    default:
        PredictFixed<0>(residual, out, num, coefs, order, chanShift, denShift);
        break;
    }
}

// Output packing. out points at the first byte of the column; stride is bytes per frame.
static inline void Put16(uint8_t* p, int32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8);
}
// Bytes go out lowest first, as WAV PCM expects, whatever the byte order of the host.
static inline void Put24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}
static inline void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

static void AlacCopyPredictorTo16(const int32_t* in, uint8_t* out, size_t stride, uint32_t num) {
    for (uint32_t j = 0; j < num; ++j, out += stride)
        Put16(out, in[j]);
}
// A 20-bit sample sits in the upper bits of three bytes: 0x12345 becomes 0x123450, written as 50
// 34 12.
static void AlacCopyPredictorTo20(const int32_t* in, uint8_t* out, size_t stride, uint32_t num) {
    for (uint32_t j = 0; j < num; ++j, out += stride)
        Put24(out, static_cast<uint32_t>(in[j]) << 4);
}
// Joins the predicted upper part with the low bits that were stored apart: 0x1234 with low byte
// 0x56 and shift 8 gives 0x123456. With shift 0, shiftLow is not read, so old contents there do no
// harm.
static void AlacCopyPredictorTo24Shift(const int32_t* in, const uint16_t* shiftLow, uint32_t shift,
                                       size_t shiftStride, uint8_t* out, size_t stride,
                                       uint32_t num) {
    for (uint32_t j = 0; j < num; ++j, out += stride) {
        uint32_t v = static_cast<uint32_t>(in[j]);
        if (shift)
            v = (v << shift) | shiftLow[j * shiftStride];
        Put24(out, v);
    }
}
// The same joining for four-byte samples, where the low part may be one or two bytes.
static void AlacCopyPredictorTo32Shift(const int32_t* in, const uint16_t* shiftLow, uint32_t shift,
                                       size_t shiftStride, uint8_t* out, size_t stride,
                                       uint32_t num) {
    for (uint32_t j = 0; j < num; ++j, out += stride) {
        uint32_t v = static_cast<uint32_t>(in[j]);
        if (shift)
            v = (v << shift) | shiftLow[j * shiftStride];
        Put32(out, v);
    }
}

// Stereo unmixing: with a mix residual the pair was stored as a weighted mid and a difference.
static inline void UnmixPair(int32_t u, int32_t v, int32_t mixRes, uint32_t mixBits, int32_t& l,
                             int32_t& r) {
    // v is the difference of left and right. With u = 10, v = 4, mixRes = 1 and mixBits = 1, left
    // is 14 - 2 = 12 and right is 12 - 4 = 8. A mixRes of 0 means the channels were stored
    // unmixed.
    if (mixRes != 0) {
        l = Sub(Add(u, v), Mul(mixRes, v) >> mixBits);
        r = Sub(l, v);
    } else {
        l = u;
        r = v;
    }
}

static void AlacUnmix16(const int32_t* u, const int32_t* v, uint8_t* left, uint8_t* right,
                        size_t stride, uint32_t num, uint32_t mixBits, int32_t mixRes) {
    for (uint32_t j = 0; j < num; ++j, left += stride, right += stride) {
        int32_t l, r;
        UnmixPair(u[j], v[j], mixRes, mixBits, l, r);
        Put16(left, l);
        Put16(right, r);
    }
}
static void AlacUnmix20(const int32_t* u, const int32_t* v, uint8_t* left, uint8_t* right,
                        size_t stride, uint32_t num, uint32_t mixBits, int32_t mixRes) {
    for (uint32_t j = 0; j < num; ++j, left += stride, right += stride) {
        int32_t l, r;
        UnmixPair(u[j], v[j], mixRes, mixBits, l, r);
        Put24(left, static_cast<uint32_t>(l) << 4);
        Put24(right, static_cast<uint32_t>(r) << 4);
    }
}
// Wide selects four-byte output, otherwise three. The low parts lie interleaved in shiftLow, left
// at 2j and right at 2j + 1, the order in which DecodePair stored them.
template <bool Wide>
static void UnmixShifted(const int32_t* u, const int32_t* v, uint8_t* left, uint8_t* right,
                         size_t stride, uint32_t num, uint32_t mixBits, int32_t mixRes,
                         const uint16_t* shiftLow, uint32_t shift) {
    for (uint32_t j = 0; j < num; ++j, left += stride, right += stride) {
        int32_t l, r;
        UnmixPair(u[j], v[j], mixRes, mixBits, l, r);
        uint32_t lv = static_cast<uint32_t>(l), rv = static_cast<uint32_t>(r);
        if (shift) {
            lv = (lv << shift) | shiftLow[2 * j];
            rv = (rv << shift) | shiftLow[2 * j + 1];
        }
        if (Wide) {
            Put32(left, lv);
            Put32(right, rv);
        } else {
            Put24(left, lv);
            Put24(right, rv);
        }
    }
}
static void AlacUnmix24(const int32_t* u, const int32_t* v, uint8_t* left, uint8_t* right,
                        size_t stride, uint32_t num, uint32_t mixBits, int32_t mixRes,
                        const uint16_t* shiftLow, uint32_t shift) {
    UnmixShifted<false>(u, v, left, right, stride, num, mixBits, mixRes, shiftLow, shift);
}
static void AlacUnmix32(const int32_t* u, const int32_t* v, uint8_t* left, uint8_t* right,
                        size_t stride, uint32_t num, uint32_t mixBits, int32_t mixRes,
                        const uint16_t* shiftLow, uint32_t shift) {
    UnmixShifted<true>(u, v, left, right, stride, num, mixBits, mixRes, shiftLow, shift);
}

// Element order of the format's default layouts, mapped to WAV speaker order: the column of
// each decoded channel. ALAC stores C first (3 to 8 channels) and LFE last.
static uint32_t OutputColumn(uint32_t channels, uint32_t index) {
    // Rows are channel counts and entries are columns in element order. With six channels the
    // first decoded one, C, goes to column 2 and the last, LFE, to column 3. Each row must use
    // each column once, or one would be written twice and another left unwritten.
    static const uint8_t kMap[9][8] = {
        {},
        {0},
        {0, 1},
        {2, 0, 1},                // C L R
        {2, 0, 1, 3},             // C L R Cs
        {2, 0, 1, 3, 4},          // C L R Ls Rs
        {2, 0, 1, 4, 5, 3},       // C L R Ls Rs LFE
        {2, 0, 1, 5, 6, 4, 3},    // C L R Ls Rs Cs LFE
        {2, 6, 7, 0, 1, 4, 5, 3}, // C Lc Rc L R Ls Rs LFE
    };
    // Layouts above eight channels keep the order of the packet.
    if (channels <= 8 && index < channels)
        return kMap[channels][index];
    return index;
}

// The order is read from five bits and so is at most 31, which the 32 coefficients cover.
struct ChannelPredictor {
    uint32_t mode = 0;
    uint32_t denShift = 0;
    uint32_t pbFactor = 0;
    int order = 0;
    int16_t coefs[32] = {};
};

// Accepts the bare 24-byte configuration or one preceded by a "frma" atom, an "alac" atom or both,
// each 12 bytes long. A 48-byte cookie with both leaves 24 bytes for the fields.
int CAlacDecoder::Init(const void* cookie, uint32_t cookieSize) {
    if (!cookie)
        return kAlacParamError;
    const uint8_t* p = static_cast<const uint8_t*>(cookie);
    uint32_t left = cookieSize;
    if (left >= 8 && std::memcmp(p + 4, "frma", 4) == 0) {
        if (left < 12)
            return kAlacParamError;
        p += 12;
        left -= 12;
    }
    if (left >= 8 && std::memcmp(p + 4, "alac", 4) == 0) {
        if (left < 12)
            return kAlacParamError;
        p += 12;
        left -= 12;
    }
    if (left < 24)
        return kAlacParamError;
    // The fields are collected in a local, so a rejected cookie does not overwrite the present
    // configuration.
    AlacSpecificConfig c;
    c.frameLength = byteorder::ReadBE32(p);
    c.compatibleVersion = p[4];
    c.bitDepth = p[5];
    c.pb = p[6];
    c.mb = p[7];
    c.kb = p[8];
    c.numChannels = p[9];
    c.maxRun = static_cast<uint16_t>((p[10] << 8) | p[11]);
    c.maxFrameBytes = byteorder::ReadBE32(p + 12);
    c.avgBitRate = byteorder::ReadBE32(p + 16);
    c.sampleRate = byteorder::ReadBE32(p + 20);
    if (c.compatibleVersion > 0)
        return kAlacParamError;
    // The limit also bounds the allocations below, which are sized by the frame length.
    if (c.frameLength == 0 || c.frameLength > kMaxFrameLength)
        return kAlacParamError;
    // The sample writers rely on this: their switch treats any depth other than 16, 20 and 24 as
    // 32.
    if (c.bitDepth != 16 && c.bitDepth != 20 && c.bitDepth != 24 && c.bitDepth != 32)
        return kAlacParamError;
    m_config = c;
    try {
        m_mixU.assign(c.frameLength, 0);
        m_mixV.assign(c.frameLength, 0);
        m_predictor.assign(c.frameLength, 0);
        // Two entries per frame, since a pair stores the low bits of both channels here.
        m_shift.assign(size_t{c.frameLength} * 2, 0);
    } catch (const std::bad_alloc&) {
        return kAlacMemError;
    }
    return kAlacNoErr;
}

// Reads two packed bytes and then the coefficients. The bytes 0x09 0x88 mean mode 0, denShift 9,
// pbFactor 4 and order 8. A failed read returns 0, so one overrun test at the end is enough.
int CAlacDecoder::ReadChannelPredictor(AlacBitReader& reader, ChannelPredictor& pred) {
    uint32_t h = AlacReadSmallBits(reader, 8);
    pred.mode = h >> 4;
    pred.denShift = h & 15;
    h = AlacReadSmallBits(reader, 8);
    pred.pbFactor = h >> 5;
    pred.order = static_cast<int>(h & 31);
    for (int i = 0; i < pred.order; ++i)
        pred.coefs[i] = static_cast<int16_t>(AlacReadBits(reader, 16));
    return reader.overrun ? kAlacParamError : kAlacNoErr;
}

// Decodes the residuals into the shared m_predictor and predicts from there into target. The two
// channels of a pair use that buffer in turn, so each needs a target of its own.
int CAlacDecoder::DecodeChannel(AlacBitReader& reader, ChannelPredictor& pred, int32_t* target,
                                uint32_t numSamples, uint32_t chanBits) {
    // pbFactor scales the cookie's pb in quarters: with pb 40, a factor of 4 keeps 40 and a factor
    // of 2 gives 20.
    AgParams ag = SetAdaptiveGolombParams(m_config.mb, (m_config.pb * pred.pbFactor) / 4,
                                          m_config.kb, m_config.maxRun);
    int32_t* residual = m_predictor.data();
    int status = AdaptiveGolombDecompress(ag, reader, residual, numSamples, chanBits);
    if (status != kAlacNoErr)
        return status;
    // A nonzero mode adds a running-sum pass in place before the real predictor, so the residuals
    // were differenced once more when written.
    if (pred.mode != 0)
        UnpackPredictor(residual, residual, numSamples, nullptr, 31, chanBits, 0);
    UnpackPredictor(residual, target, numSamples, pred.coefs, pred.order, chanBits, pred.denShift);
    return kAlacNoErr;
}

// Reads the element header common to SCE, LFE and CPE. Returns the bytes shifted and escape flag.
static int ReadElementHeader(AlacBitReader& reader, uint16_t& activeElements, uint32_t frameLength,
                             uint32_t& numSamples, uint32_t& bytesShifted, bool& escaped) {
    // numSamples is both input and output: it keeps the caller's value unless the element carries
    // a count of its own.
    uint32_t tag = AlacReadSmallBits(reader, 4);
    activeElements = static_cast<uint16_t>(activeElements | (1u << tag));
    if (AlacReadBits(reader, 12) != 0)
        return kAlacParamError;
    // One bit for an explicit count, two for the bytes shifted out, one for uncompressed data. The
    // value 10 means an explicit count, one shifted byte and compressed samples.
    uint32_t h = AlacReadSmallBits(reader, 4);
    bool partial = (h & 8) != 0;
    bytesShifted = (h >> 1) & 3;
    escaped = (h & 1) != 0;
    if (bytesShifted == 3)
        return kAlacParamError;
    if (partial) {
        uint32_t hi = AlacReadBits(reader, 16);
        uint32_t lo = AlacReadBits(reader, 16);
        numSamples = (hi << 16) | lo;
        // The work buffers hold frameLength entries, so a larger count would write beyond them.
        if (numSamples > frameLength)
            return kAlacParamError;
    }
    return reader.overrun ? kAlacParamError : kAlacNoErr;
}

int CAlacDecoder::DecodeSingle(AlacBitReader& reader, uint8_t* out, uint32_t column,
                               uint32_t channels, uint32_t& numSamples) {
    uint32_t bytesShifted = 0;
    bool escaped = false;
    int status = ReadElementHeader(reader, m_activeElements, m_config.frameLength, numSamples,
                                   bytesShifted, escaped);
    if (status != kAlacNoErr)
        return status;
    const uint32_t depth = m_config.bitDepth;
    // At least one bit must remain for the predicted part; 16-bit audio with two bytes shifted out
    // is refused.
    if (8 * bytesShifted >= depth)
        return kAlacParamError;
    const uint32_t chanBits = depth - 8 * bytesShifted;
    const uint32_t shift = 8 * bytesShifted;
    AlacBitReader shiftReader;
    if (!escaped) {
        AlacReadSmallBits(reader, 8); // mix bits and residual: unused for one channel
        AlacReadSmallBits(reader, 8);
        ChannelPredictor pred;
        if ((status = ReadChannelPredictor(reader, pred)) != kAlacNoErr)
            return status;
        if (bytesShifted) {
            // The low bits lie in one block ahead of the Golomb data. A copy of the reader stays
            // at the block's start while the main reader skips it, so the block can be read after
            // the samples are decoded.
            shiftReader = reader;
            AlacAdvanceBits(reader, size_t{shift} * numSamples);
            if (reader.overrun)
                return kAlacParamError;
        }
        if ((status = DecodeChannel(reader, pred, m_mixU.data(), numSamples, chanBits)) !=
            kAlacNoErr)
            return status;
    } else {
        // Escaped elements hold plain samples, which need only sign extension and no prediction.
        const uint32_t ext = 32 - chanBits;
        for (uint32_t i = 0; i < numSamples; ++i)
            m_mixU[i] = SignExtend(ReadStreamBits(reader, chanBits), ext);
        if (reader.overrun)
            return kAlacParamError;
        bytesShifted = 0;
    }
    if (bytesShifted) {
        for (uint32_t i = 0; i < numSamples; ++i)
            m_shift[i] = static_cast<uint16_t>(AlacReadBits(shiftReader, shift));
        if (shiftReader.overrun)
            return kAlacParamError;
    }
    const uint32_t bps = BytesPerSample(depth);
    const size_t stride = size_t{bps} * channels;
    // The first sample goes to the channel's own column, and the stride then steps over the other
    // channels' samples.
    uint8_t* dst = out + size_t{column} * bps;
    const uint32_t outShift = 8 * bytesShifted;
    switch (depth) {
    case 16:
        AlacCopyPredictorTo16(m_mixU.data(), dst, stride, numSamples);
        break;
    case 20:
        AlacCopyPredictorTo20(m_mixU.data(), dst, stride, numSamples);
        break;
    case 24:
        AlacCopyPredictorTo24Shift(m_mixU.data(), m_shift.data(), outShift, 1, dst, stride,
                                   numSamples);
        break;
    default:
        AlacCopyPredictorTo32Shift(m_mixU.data(), m_shift.data(), outShift, 1, dst, stride,
                                   numSamples);
        break;
    }
    return kAlacNoErr;
}

int CAlacDecoder::DecodePair(AlacBitReader& reader, uint8_t* out, uint32_t columnLeft,
                             uint32_t columnRight, uint32_t channels, uint32_t& numSamples) {
    uint32_t bytesShifted = 0;
    bool escaped = false;
    int status = ReadElementHeader(reader, m_activeElements, m_config.frameLength, numSamples,
                                   bytesShifted, escaped);
    if (status != kAlacNoErr)
        return status;
    const uint32_t depth = m_config.bitDepth;
    const uint32_t shift = 8 * bytesShifted;
    uint32_t mixBits = 0;
    int32_t mixRes = 0;
    AlacBitReader shiftReader;
    if (!escaped) {
        // The pair's side channel needs one bit more than a single channel.
        if (shift >= depth || depth - shift + 1 > 32)
            return kAlacParamError;
        const uint32_t chanBits = depth - shift + 1;
        mixBits = AlacReadSmallBits(reader, 8);
        // The weight is a signed byte, so 0xFF means -1.
        mixRes = static_cast<int8_t>(AlacReadSmallBits(reader, 8));
        // A shift by more than 31 is undefined; with mixRes 0 the value is not used and may be
        // anything.
        if (mixRes != 0 && mixBits > 31)
            return kAlacParamError;
        ChannelPredictor predU, predV;
        // Both channels' settings come first, followed by the shared block of low bits and then
        // the two residual streams, so the reads must keep this order.
        if ((status = ReadChannelPredictor(reader, predU)) != kAlacNoErr ||
            (status = ReadChannelPredictor(reader, predV)) != kAlacNoErr)
            return status;
        if (bytesShifted) {
            shiftReader = reader;
            // Two values per frame: one shifted byte over 4096 frames makes a block of 65536 bits.
            AlacAdvanceBits(reader, size_t{shift} * 2 * numSamples);
            if (reader.overrun)
                return kAlacParamError;
        }
        if ((status = DecodeChannel(reader, predU, m_mixU.data(), numSamples, chanBits)) !=
                kAlacNoErr ||
            (status = DecodeChannel(reader, predV, m_mixV.data(), numSamples, chanBits)) !=
                kAlacNoErr)
            return status;
    } else {
        const uint32_t ext = 32 - depth;
        // Raw samples alternate left and right at full depth. mixRes is still 0 here, so the
        // unmixing below passes them through unchanged.
        for (uint32_t i = 0; i < numSamples; ++i) {
            m_mixU[i] = SignExtend(ReadStreamBits(reader, depth), ext);
            m_mixV[i] = SignExtend(ReadStreamBits(reader, depth), ext);
        }
        if (reader.overrun)
            return kAlacParamError;
        bytesShifted = 0;
    }
    if (bytesShifted) {
        for (uint32_t i = 0; i < 2 * numSamples; ++i)
            m_shift[i] = static_cast<uint16_t>(AlacReadBits(shiftReader, shift));
        if (shiftReader.overrun)
            return kAlacParamError;
    }
    const uint32_t bps = BytesPerSample(depth);
    const size_t stride = size_t{bps} * channels;
    uint8_t* left = out + size_t{columnLeft} * bps;
    uint8_t* right = out + size_t{columnRight} * bps;
    const uint32_t outShift = 8 * bytesShifted;
    switch (depth) {
    case 16:
        AlacUnmix16(m_mixU.data(), m_mixV.data(), left, right, stride, numSamples, mixBits, mixRes);
        break;
    case 20:
        AlacUnmix20(m_mixU.data(), m_mixV.data(), left, right, stride, numSamples, mixBits, mixRes);
        break;
    case 24:
        AlacUnmix24(m_mixU.data(), m_mixV.data(), left, right, stride, numSamples, mixBits, mixRes,
                    m_shift.data(), outShift);
        break;
    default:
        AlacUnmix32(m_mixU.data(), m_mixV.data(), left, right, stride, numSamples, mixBits, mixRes,
                    m_shift.data(), outShift);
        break;
    }
    return kAlacNoErr;
}

// Writes frames in interleaved form; out must have room for framesRequested frames of all
// channels. framesDecoded reports the count of the last audio element decoded, which may be
// smaller than requested.
int CAlacDecoder::Decode(AlacBitReader* reader, uint8_t* out, uint32_t framesRequested,
                         uint32_t channels, uint32_t* framesDecoded) {
    if (!reader || !out || !framesDecoded || channels == 0)
        return kAlacParamError;
    // An empty m_mixU means Init has not set up the buffers. The frame limit is what lets elements
    // without their own count fill those buffers.
    if (m_mixU.empty() || framesRequested > m_config.frameLength)
        return kAlacParamError;
    *framesDecoded = framesRequested;
    m_activeElements = 0;
    uint32_t channelIndex = 0;
    uint32_t frames = framesRequested;
    int status = kAlacNoErr;
    bool done = false;
    while (!done && status == kAlacNoErr) {
        if (reader->AtEnd()) {
            status = kAlacParamError;
            break;
        }
        uint32_t tag = AlacReadSmallBits(*reader, 3);
        switch (tag) {
        case ID_SCE:
        case ID_LFE: {
            // n starts at the requested count and the element may lower it; it replaces frames
            // only when decoding succeeded.
            uint32_t n = framesRequested;
            status = DecodeSingle(*reader, out, OutputColumn(channels, channelIndex), channels, n);
            if (status == kAlacNoErr) {
                frames = n;
                ++channelIndex;
            }
            break;
        }
        case ID_CPE: {
            // A pair does not fit when a single column is left. Decoding ends without an error and
            // that column is silenced below.
            if (channelIndex + 2 > channels) {
                done = true;
                break;
            }
            uint32_t n = framesRequested;
            status = DecodePair(*reader, out, OutputColumn(channels, channelIndex),
                                OutputColumn(channels, channelIndex + 1), channels, n);
            if (status == kAlacNoErr) {
                frames = n;
                channelIndex += 2;
            }
            break;
        }
        case ID_DSE: {
            AlacReadSmallBits(*reader, 4);
            bool align = AlacReadSmallBits(*reader, 1) != 0;
            uint32_t count = AlacReadSmallBits(*reader, 8);
            // A count byte of 255 is continued by a second byte: 255 followed by 10 skips 265
            // bytes.
            if (count == 255)
                count += AlacReadSmallBits(*reader, 8);
            if (align)
                AlacByteAlign(*reader);
            AlacAdvanceBits(*reader, size_t{count} * 8);
            if (reader->overrun)
                status = kAlacParamError;
            break;
        }
        case ID_FIL: {
            uint32_t count = AlacReadSmallBits(*reader, 4);
            // The four-bit count continues in the same manner but less one: 15 followed by 20
            // skips 34 bytes.
            if (count == 15)
                count += AlacReadSmallBits(*reader, 8) - 1;
            AlacAdvanceBits(*reader, size_t{count} * 8);
            if (reader->overrun)
                status = kAlacParamError;
            break;
        }
        case ID_END:
            AlacByteAlign(*reader);
            done = true;
            break;
        default: // CCE, PCE
            status = kAlacParamError;
            break;
        }
        // Once every channel has its samples, the rest of the packet is not read, so a missing end
        // tag does not matter.
        if (channelIndex >= channels)
            done = true;
    }
    // A packet with fewer elements than channels leaves the rest silent, not stale.
    const uint32_t bps = BytesPerSample(m_config.bitDepth);
    const size_t stride = size_t{bps} * channels;
    // Also runs after an error, and goes through OutputColumn because the channels not reached are
    // not always the last columns.
    for (uint32_t ch = channelIndex; ch < channels; ++ch) {
        uint8_t* dst = out + size_t{OutputColumn(channels, ch)} * bps;
        for (uint32_t j = 0; j < frames; ++j, dst += stride)
            std::memset(dst, 0, bps);
    }
    *framesDecoded = frames;
    return status;
}
