/*
 * Turns the key/value pairs of a driver declaration into one options record, or into a refusal
 * with a reason. The pairs are taken in order, each value going through a small strict parser or a
 * name lookup into a local record that starts from the defaults. The first bad pair ends the work,
 * and the caller's options are replaced only after the last pair has passed. A repeated key
 * therefore takes its last value, though the earlier ones must be valid too.
 */
#include "platform/asio/AsioFileDriverOptions.h"

#include "platform/asio/AsioSampleFormat.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <string>

namespace {

// The whole text must be the number: from_chars skips no blanks and takes no plus sign, so " 5",
// "+5" and "5x" all fail, as does a value too large for 64 bits. *out is written only on success.
bool ParseInt(const std::string& text, int64_t min, int64_t max, int64_t* out) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max)
        return false;
    *out = v;
    return true;
}

bool ParseBool(const std::string& text, bool* out) {
    if (text == "yes" || text == "true" || text == "1") {
        *out = true;
        return true;
    }
    if (text == "no" || text == "false" || text == "0") {
        *out = false;
        return true;
    }
    return false;
}

// A comma-separated list of whole positive rates.
bool ParseRates(const std::string& text, std::vector<double>* out) {
    std::vector<double> rates;
    size_t pos = 0;
    // The <= lets an empty last item be seen: "44100," leaves pos at 6, the text's size, and that
    // empty item fails to parse. Empty text fails the same way.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos)
            comma = text.size();
        std::string item = text.substr(pos, comma - pos);
        while (!item.empty() && item.front() == ' ')
            item.erase(item.begin());
        while (!item.empty() && item.back() == ' ')
            item.pop_back();
        int64_t v = 0;
        if (!ParseInt(item, 1, 1LL << 32, &v))
            return false;
        rates.push_back(static_cast<double>(v));
        pos = comma + 1;
    }
    *out = std::move(rates);
    return !out->empty();
}

} // namespace

bool ParseAsioFileDriverOptions(const std::vector<std::pair<std::string, std::string>>& keys,
                                AsioFileDriverOptions* options, std::string* error) {
    // Starting from defaults means anything the caller set beforehand is lost on success,
    // including keepInMemory, which no key sets.
    AsioFileDriverOptions o;
    for (const auto& [key, value] : keys) {
        bool ok = true;
        int64_t n = 0;
        if (key == "folder") {
            ok = !value.empty() && value.front() == '/';
            o.folder = value;
        } else if (key == "channels") {
            ok = ParseInt(value, 1, 32, &n);
            o.channels = static_cast<int32_t>(n);
        } else if (key == "sampletype") {
            ok = asio_format::SampleTypeFromName(value, &o.sampleType) &&
                 !asio_format::IsDsdType(o.sampleType);
        } else if (key == "dsd") {
            ok = ParseBool(value, &o.dsd);
        } else if (key == "dsdsampletype") {
            ok = asio_format::SampleTypeFromName(value, &o.dsdSampleType) &&
                 asio_format::IsDsdType(o.dsdSampleType);
        } else if (key == "rates") {
            ok = ParseRates(value, &o.rates);
        } else if (key == "dsdrates") {
            ok = ParseRates(value, &o.dsdRates);
        } else if (key == "buffersize") {
            // Parsed first with a wider bound so that 100000 gets the message naming the limit,
            // while 0, "abc" or 3000000000 fall through to the general one.
            if (ParseInt(value, 1, INT32_MAX, &n) && n > kMaxAsioFileBufferFrames) {
                if (error)
                    *error = "\"buffersize\" " + value + " is more than the " +
                             std::to_string(kMaxAsioFileBufferFrames) +
                             " frames per half-buffer a device offers";
                return false;
            }
            ok = ParseInt(value, 1, kMaxAsioFileBufferFrames, &n);
            o.bufferFrames = static_cast<int32_t>(n);
        } else if (key == "pace") {
            if (value == "realtime")
                o.pace = AsioFilePace::RealTime;
            else if (value == "fast")
                o.pace = AsioFilePace::Fast;
            else if (value == "step")
                o.pace = AsioFilePace::Step;
            else
                ok = false;
        } else if (key == "outputready") {
            ok = ParseBool(value, &o.outputReady);
        } else if (key == "failinit") {
            ok = ParseBool(value, &o.failInit);
        } else if (key == "failstarts") {
            // Only "all" gives -1; a written "-1" is below the minimum and refused.
            if (value == "all")
                o.failStarts = -1;
            else
                ok = ParseInt(value, 0, 1 << 30, &n), o.failStarts = static_cast<int32_t>(n);
        } else if (key == "stallafter") {
            // Zero is accepted, but "never" (-1) can only be had by leaving the key out.
            ok = ParseInt(value, 0, 1LL << 62, &n);
            o.stallAfter = n;
        } else {
            if (error)
                *error = "unknown key \"" + key + "\"";
            return false;
        }
        if (!ok) {
            if (error)
                *error = "bad value \"" + value + "\" for \"" + key + "\"";
            return false;
        }
    }
    *options = std::move(o);
    return true;
}
