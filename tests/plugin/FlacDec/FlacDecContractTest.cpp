// The plug-in interface contract of FlacDec.ppi, as the player's loader and sources rely on it.
#include "FlacPluginHarness.h"

#include <gtest/gtest.h>

#include <functional>

namespace flactest {
namespace {

// Pins the plug-in's return codes and fixed answers: -5 while no interface identifier is accepted,
// -2 for refused arguments and for decoding with nothing open, -1 from FreeBuffer when nothing is
// held. SetUp stops a test before its body when the module did not load, so the bodies can create
// objects straight away. Those that need a decoder create their own Instance, so an accepted
// identifier or an open stream is not carried into the next test. Only the sample test takes the
// whole path: open, read the tags, then read PCM through HostReader.
class FlacContractTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PluginModule::Get().Loaded()) << PluginModule::Get().Error();
    }
};

TEST_F(FlacContractTest, EveryOperationWaitsForTheInterfaceCheck) {
    // False leaves the object without an accepted identifier, which the first loop over ops
    // depends on.
    Instance dec(false);
    ASSERT_NE(dec.get(), nullptr);
    CPlayerPluginIF* p = dec.get();
    char16_t w[100];
    char t[16], a[16];
    int i = 0, e1 = 0, e2 = 0;
    uint64_t u = 0;
    void* v = nullptr;
    WAVEFORMATEX f{};
    // The buffers and counts are usable ones, 99 for a buffer of 100 for instance, so -5 comes
    // from the missing acceptance and not from an argument test. The lambdas capture by reference,
    // and the table is run twice.
    const std::pair<const char*, std::function<int()>> ops[] = {
        {"GetPluginName", [&] { return p->GetPluginName(w, 99); }},
        {"GetExtensions", [&] { return p->GetExtensions(w, 99); }},
        {"GetPluginVersion", [&] { return p->GetPluginVersion(w, 99); }},
        {"Open", [&] { return p->Open(u"/nonexistent.flac"); }},
        {"OpenMemory", [&] { return p->OpenMemory(t, 4); }},
        {"GetTotalFrames", [&] { return p->GetTotalFrames(&u); }},
        {"GetTotalBytes", [&] { return p->GetTotalBytes(&u); }},
        {"SetRange", [&] { return p->SetRange(0, 1); }},
        {"GetTitleArtist", [&] { return p->GetTitleArtist(t, 16, &e1, a, 16, &e2); }},
        {"GetWaveFormat", [&] { return p->GetWaveFormat(&f); }},
        {"Decode", [&] { return p->Decode(&v, &i); }},
        {"FreeBuffer", [&] { return p->FreeBuffer(); }},
        {"IsMultiInstance", [&] { return p->IsMultiInstance(&i); }},
        {"GetFrameAlignment", [&] { return p->GetFrameAlignment(&i); }},
        {"IsDsd", [&] { return p->IsDsd(&i); }},
        {"SetDsdMode", [&] { return p->SetDsdMode(1); }},
        {"GetTagMap", [&] { return p->GetTagMap(&v); }},
    };
    for (const auto& [name, op] : ops)
        EXPECT_EQ(op(), -5) << name << " before CheckInterface";

    GUID wrong = PluginInterfaceId;
    // Flipping one bit in the last byte catches a comparison that stops short of the full 16
    // bytes.
    wrong.Data4[7] ^= 1;
    EXPECT_EQ(p->CheckInterface(&wrong), -5);
    EXPECT_EQ(p->CheckInterface(nullptr), -5);
    EXPECT_EQ(p->IsMultiInstance(&i), -5);
    EXPECT_EQ(p->CheckInterface(&PluginInterfaceId), 0);
    EXPECT_EQ(p->IsMultiInstance(&i), 0);
    // a later wrong identifier withdraws the acceptance
    EXPECT_EQ(p->CheckInterface(&wrong), -5);
    for (const auto& [name, op] : ops)
        EXPECT_EQ(op(), -5) << name << " after a withdrawn acceptance";
}

TEST_F(FlacContractTest, TextsAndTheirBufferSizes) {
    Instance dec;
    struct Text {
        const char* name;
        int (CPlayerPluginIF::*get)(char16_t*, int);
        std::u16string value;
    };
    const Text texts[] = {
        {"GetPluginName", &CPlayerPluginIF::GetPluginName, u"FLAC Plugin"},
        {"GetExtensions", &CPlayerPluginIF::GetExtensions, u"FLAC"},
        {"GetPluginVersion", &CPlayerPluginIF::GetPluginVersion, u"1.0.9"},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.name);
        char16_t buf[300];
        // One more than the text, for the terminating zero: "FLAC" needs 5, so a count of 4 must
        // be refused and not answered with a cut text.
        const int exact = static_cast<int>(t.value.size()) + 1;
        EXPECT_EQ((dec.get()->*t.get)(nullptr, 99), -2);
        EXPECT_EQ((dec.get()->*t.get)(buf, 0), -2);
        EXPECT_EQ((dec.get()->*t.get)(buf, -1), -2);
        EXPECT_EQ((dec.get()->*t.get)(buf, exact - 1), -2);
        for (int count : {exact, 99, 256}) {
            // Without the refill, the text and zero left by the previous count could hide a call
            // that wrote nothing.
            std::fill(std::begin(buf), std::end(buf), u'x');
            ASSERT_EQ((dec.get()->*t.get)(buf, count), 0);
            EXPECT_EQ(std::u16string(buf), t.value);
        }
    }
}

TEST_F(FlacContractTest, FixedFacts) {
    Instance dec;
    int v = -1;
    EXPECT_EQ(dec->IsMultiInstance(&v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(dec->GetFrameAlignment(&v), 0);
    EXPECT_EQ(v, 1);
    // v still holds 1 from the alignment call, so reading 0 shows that IsDsd wrote its answer.
    EXPECT_EQ(dec->IsDsd(&v), 0);
    EXPECT_EQ(v, 0);
    for (int mode : {0, 1, 2, -1})
        EXPECT_EQ(dec->SetDsdMode(mode), -2) << mode;
    void* map = nullptr;
    EXPECT_EQ(dec->GetTagMap(&map), 0);
    EXPECT_NE(map, nullptr);
    char b[4];
    EXPECT_EQ(dec->OpenMemory(nullptr, 4), -2);
    EXPECT_EQ(dec->OpenMemory(b, 0), -2);
    EXPECT_EQ(dec->OpenMemory(b, 4), 0);
    // null out-pointers
    EXPECT_EQ(dec->IsMultiInstance(nullptr), -2);
    EXPECT_EQ(dec->GetFrameAlignment(nullptr), -2);
    EXPECT_EQ(dec->IsDsd(nullptr), -2);
    EXPECT_EQ(dec->GetTagMap(nullptr), -2);
    EXPECT_EQ(dec->GetTotalFrames(nullptr), -2);
    EXPECT_EQ(dec->GetTotalBytes(nullptr), -2);
    EXPECT_EQ(dec->GetWaveFormat(nullptr), -2);
    EXPECT_EQ(dec->Open(nullptr), -2);
}

TEST_F(FlacContractTest, NothingOpenNothingToDecode) {
    Instance dec;
    void* data = nullptr;
    int n = 0;
    EXPECT_EQ(dec->FreeBuffer(), -1);
    // A range is accepted with no stream open; the refusal comes from Decode, even with good
    // out-pointers.
    EXPECT_EQ(dec->SetRange(0, 100), 0);
    EXPECT_EQ(dec->Decode(&data, &n), -2);
    EXPECT_EQ(dec->Decode(nullptr, &n), -2);
    EXPECT_EQ(dec->Decode(&data, nullptr), -2);
    char t[8], a[8];
    int e1 = -1, e2 = -1;
    EXPECT_EQ(dec->GetTitleArtist(t, 8, &e1, a, 8, &e2), 0);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(e1, 3);
    EXPECT_EQ(e2, 3);
    // Each of these four calls spoils one argument and keeps the others good, so a -2 has a single
    // cause.
    EXPECT_EQ(dec->GetTitleArtist(nullptr, 8, &e1, a, 8, &e2), -2);
    EXPECT_EQ(dec->GetTitleArtist(t, 0, &e1, a, 8, &e2), -2);
    EXPECT_EQ(dec->GetTitleArtist(t, 8, nullptr, a, 8, &e2), -2);
    EXPECT_EQ(dec->GetTitleArtist(t, 8, &e1, a, -1, &e2), -2);
}

// The sample kept for the player's conformance check opens, names itself and reads to its end.
TEST_F(FlacContractTest, ConformanceSampleReads) {
    Instance dec;
    ASSERT_EQ(dec.Open(std::string(VELMORA_FIXTURE_DIR) + "/conformance/sample.flac"), 0);
    char t[514] = {}, a[514] = {};
    int te = 0, ae = 0;
    ASSERT_EQ(dec->GetTitleArtist(t, 512, &te, a, 512, &ae), 0);
    EXPECT_STREQ(t, "Sample Tone");
    EXPECT_STREQ(a, "Velmora Test");
    HostReader host(dec.get());
    EXPECT_EQ(host.Total(), 22050u);
    ASSERT_EQ(host.SetPlayRange(0, UINT64_MAX), 0);
    Bytes out;
    EXPECT_EQ(host.ReadAll(out), kEndOfData);
    // Four bytes a frame: 22050 frames give 88200 bytes.
    EXPECT_EQ(out.size(), 22050u * 4);
    void* data = nullptr;
    int n = -1;
    // Decode at the end succeeds with no bytes and leaves nothing held, which is why FreeBuffer
    // then answers -1.
    EXPECT_EQ(dec->Decode(&data, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(dec->FreeBuffer(), -1);
}

TEST_F(FlacContractTest, ReleaseIgnoresNull) {
    PluginModule::Get().Release(nullptr);
}

} // namespace
} // namespace flactest
