/*
 * Checks the track record and the defaults of the base source. The record tests vary a whole-file
 * record to see which fields equality compares, whether construction sets its fields, and when the
 * duration comes from the byte count or from the frame count. The last test pins what a source
 * answers when it overrides nothing.
 */
#include "musicdata/TrackInfo.h"
#include "musicdata/MusicData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>

namespace {

// Describes three seconds plus one sample block: 529204 bytes at 176400 a second give 3.0000227 s,
// or 225.0017 frames, rounded up to 226. endFrame is inclusive, hence 225.
TrackInfo WholeFile() {
    TrackInfo t;
    t.sourceType = SOURCE_WAV;
    t.path = u"/music/a.wav";
    t.format.nBlockAlign = 4;
    t.format.nSamplesPerSec = 44100;
    t.dataBytes = 4ull * 44100 * 3 + 4;
    t.lengthFrames = 226; // ceil(3.0000227 * 75)
    t.endFrame = 225;
    return t;
}

TEST(TrackInfo, EqualityIgnoresOnlyTheUnplayableMark) {
    const TrackInfo base = WholeFile();
    TrackInfo same = base;
    same.unplayable = 1;
    EXPECT_TRUE(base == same);

    const std::pair<const char*, std::function<void(TrackInfo&)>> changes[] = {
        {"reserved1", [](TrackInfo& t) { t.reserved1 = 1; }},
        {"reserved2", [](TrackInfo& t) { t.reserved2 = 1; }},
        {"path case", [](TrackInfo& t) { t.path = u"/music/A.wav"; }},
        {"trackNumber", [](TrackInfo& t) { t.trackNumber = 2; }},
        {"cbSize", [](TrackInfo& t) { t.format.cbSize = 22; }},
        {"dataBytes high half", [](TrackInfo& t) { t.dataBytes += 1ull << 32; }},
        {"album", [](TrackInfo& t) { t.album = u"x"; }},
        {"tags", [](TrackInfo& t) { t.tags[u"k"] = u"v"; }},
    };
    for (const auto& [name, change] : changes) {
        // A fresh copy for each case keeps one changed field from hiding another that equality
        // fails to compare.
        TrackInfo other = base;
        change(other);
        EXPECT_FALSE(base == other) << name;
    }
}

TEST(TrackInfo, ADefaultRecordIsFullyDefined) {
    // Built over dirty memory: a field the constructor leaves alone keeps the garbage.
    alignas(TrackInfo) unsigned char storage[sizeof(TrackInfo)];
    std::memset(storage, 0xA5, sizeof storage);
    // There are no parentheses on purpose: value-initialization may zero the storage first, which
    // would hide a member left unset.
    auto* dirty = new (storage) TrackInfo;
    EXPECT_EQ(SOURCE_UNKNOWN, dirty->sourceType);
    EXPECT_EQ(0, dirty->sourceType);
    EXPECT_TRUE(*dirty == TrackInfo());
    // Placement new leaves destruction to the caller, and the record owns strings and a map.
    dirty->~TrackInfo();
}

TEST(TrackInfo, Duration) {
    TrackInfo t = WholeFile();
    EXPECT_NEAR(3.0000227, TrackDurationSeconds(t), 1e-7);
    // A record that does not start at frame 0 is not the whole file, so the byte count no longer
    // applies and 226 / 75 = 3.01333 s is used.
    t.startFrame = 1;
    EXPECT_DOUBLE_EQ(226 / 75.0, TrackDurationSeconds(t));
    t = WholeFile();
    t.dataBytes = 0;
    EXPECT_DOUBLE_EQ(226 / 75.0, TrackDurationSeconds(t));
    t = WholeFile();
    // An empty format has no sample rate or block size to divide by, so the frame count has to
    // serve.
    t.format = WAVEFORMATEX{};
    EXPECT_DOUBLE_EQ(226 / 75.0, TrackDurationSeconds(t));
}

TEST(MusicDataBase, DefaultBehaviour) {
    CMusicData base;
    EXPECT_EQ(nullptr, base.GetFileTypeInfo());
    EXPECT_EQ(ERR_PARAMETER, base.IsMultiInstance(nullptr));
    int multi = 0;
    EXPECT_EQ(0, base.IsMultiInstance(&multi));
    EXPECT_EQ(1, multi);
    EXPECT_EQ(nullptr, base.AllocBuffer(0));
    EXPECT_EQ(0, base.FreeBuffer(nullptr));
    // This marker is never dereferenced; it shows that the read overwrites the pointer with null.
    void* block = reinterpret_cast<void*>(1);
    ReadState state;
    state.bytes = 7;
    EXPECT_EQ(0, base.ReadNext(&block, &state));
    EXPECT_EQ(nullptr, block);
    EXPECT_EQ(0u, state.bytes);
    void* b = base.AllocBuffer(100);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(0, static_cast<unsigned char*>(b)[99]); // committed memory reads as zero
    EXPECT_NE(0, base.FreeBuffer(b));
}

} // namespace
