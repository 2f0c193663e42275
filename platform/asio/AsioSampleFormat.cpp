/*
 * Answers size and name questions about sample types from one table, so bits and names cannot
 * drift apart. A type missing from the table yields 0 bits, and the byte counts and the name
 * derived from it come out as 0 or empty. Two helpers stand apart from the table: one picks a
 * default buffer length from a rate, the other fills fixed text fields.
 */
#include "platform/asio/AsioSampleFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace asio_format {
namespace {

struct TypeRow {
    AsioSampleType type;
    // The space a sample takes in the buffer, not its precision: Int32LSB16 counts 32.
    int bits;
    const char* name;
};

constexpr TypeRow kTypes[] = {
    {ASIOSTInt16MSB, 16, "Int16MSB"},      {ASIOSTInt24MSB, 24, "Int24MSB"},
    {ASIOSTInt32MSB, 32, "Int32MSB"},      {ASIOSTFloat32MSB, 32, "Float32MSB"},
    {ASIOSTFloat64MSB, 64, "Float64MSB"},  {ASIOSTInt32MSB16, 32, "Int32MSB16"},
    {ASIOSTInt32MSB18, 32, "Int32MSB18"},  {ASIOSTInt32MSB20, 32, "Int32MSB20"},
    {ASIOSTInt32MSB24, 32, "Int32MSB24"},  {ASIOSTInt16LSB, 16, "Int16LSB"},
    {ASIOSTInt24LSB, 24, "Int24LSB"},      {ASIOSTInt32LSB, 32, "Int32LSB"},
    {ASIOSTFloat32LSB, 32, "Float32LSB"},  {ASIOSTFloat64LSB, 64, "Float64LSB"},
    {ASIOSTInt32LSB16, 32, "Int32LSB16"},  {ASIOSTInt32LSB18, 32, "Int32LSB18"},
    {ASIOSTInt32LSB20, 32, "Int32LSB20"},  {ASIOSTInt32LSB24, 32, "Int32LSB24"},
    {ASIOSTDSDInt8LSB1, 1, "DSDInt8LSB1"}, {ASIOSTDSDInt8MSB1, 1, "DSDInt8MSB1"},
    {ASIOSTDSDInt8NER8, 8, "DSDInt8NER8"},
};

const TypeRow* Find(AsioSampleType type) {
    for (const TypeRow& r : kTypes)
        if (r.type == type)
            return &r;
    return nullptr;
}

// Folds only A to Z, so the result does not depend on the locale.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

int SampleBits(AsioSampleType type) {
    const TypeRow* r = Find(type);
    return r ? r->bits : 0;
}

// Kept apart from the table: a DSD type added there must be added here as well.
bool IsDsdType(AsioSampleType type) {
    return type == ASIOSTDSDInt8LSB1 || type == ASIOSTDSDInt8MSB1 || type == ASIOSTDSDInt8NER8;
}

size_t HalfBufferBytes(AsioSampleType type, int32_t frames) {
    if (frames <= 0)
        return 0;
    // Divides last, because 1 / 8 would be 0 for the one-bit types. 1024 frames take 1024 * 1 / 8
    // = 128 bytes as DSDInt8MSB1 and 3072 as Int24LSB.
    return static_cast<size_t>(frames) * static_cast<size_t>(SampleBits(type)) / 8;
}

int InterleaveBytes(AsioSampleType type) {
    if (IsDsdType(type))
        return 1;
    return SampleBits(type) / 8;
}

std::string_view SampleTypeName(AsioSampleType type) {
    const TypeRow* r = Find(type);
    return r ? std::string_view(r->name) : std::string_view();
}

bool SampleTypeFromName(std::string_view name, AsioSampleType* type) {
    if (name.size() > 6 && EqualNoCase(name.substr(0, 6), "ASIOST"))
        name.remove_prefix(6);
    for (const TypeRow& r : kTypes) {
        if (EqualNoCase(name, r.name)) {
            *type = r.type;
            return true;
        }
    }
    return false;
}

int32_t DefaultBufferFrames(double rate) {
    // Written as a negation so that NaN takes this branch too.
    if (!(rate > 0))
        return 1024;
    // At 44100 the target is 882. 512 doubles to 1024, since 142 off beats 370 off; 2048 would be
    // 1166 off, so 1024 stays. A tie goes up: at 2400 the target is 48 and 32 becomes 64.
    double target = rate / 50.0;
    int32_t frames = 32;
    // Stop before the next power overshoots further than this one falls short.
    while (frames < (1 << 24) && std::fabs(frames * 2.0 - target) <= std::fabs(frames - target))
        frames *= 2;
    return frames;
}

void CopyText(std::string_view text, char* field, size_t fieldSize) {
    if (fieldSize == 0)
        return;
    // Keeps one byte for the terminator. If text is cut, text[n] is the first byte left out; while
    // it is a continuation byte, the cut moves back. "abc" plus a two-byte character in a field of
    // 5 starts at n = 4 and ends as "abc".
    size_t n = std::min(text.size(), fieldSize - 1);
    // Never leave half a UTF-8 sequence at the end of the field.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

} // namespace asio_format
