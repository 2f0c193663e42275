// The plug-in interface contract of DsfDec.ppi and DffDec.ppi, loaded as the player loads them.
#include "plugin/dsd/DsdTestHost.h"
#include "support/SparseFile.h"
#include "support/TestFiles.h"

#include "platform/Utf.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

using dsdtest::Instance;
using dsdtest::PluginModule;

// Runs one set of contract checks against both DSD plug-ins: a PluginFacts row holds what differs
// between them, and the parameterised test bodies hold what they must share. Each test loads the
// module itself, so no instance or open stream carries over from one test to the next. The first
// test takes a raw instance from Make to see the state before acceptance, while the others go
// through Instance, which is already accepted. Results are compared as exact numbers, so a refusal
// for the wrong reason fails as well.
struct PluginFacts {
    const char* module;
    const char* sample;
    std::u16string name;
    std::u16string extensions;
    int alignment;
};

const PluginFacts kPlugins[] = {{"DsfDec", "sample.dsf", u"DSF Plugin", u"DSF", 2048},
                                {"DffDec", "sample.dff", u"DFF Plugin", u"DFF", 1}};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PluginFacts. Without it a failure would print the parameter as raw bytes.
void PrintTo(const PluginFacts& facts, std::ostream* os) {
    *os << facts.module;
}

class PluginContract : public ::testing::TestWithParam<PluginFacts> {};

// Needs Make rather than Instance, whose object is already accepted. The arguments are mostly ones
// an accepted instance would not refuse with -2, so -5 shows that acceptance is checked first.
TEST_P(PluginContract, EverySlotAnswersNotAcceptedUntilTheIdentifierIsAccepted) {
    PluginModule m(GetParam().module);
    ASSERT_TRUE(m.Loaded());
    CPlayerPluginIF* p = m.Make();
    ASSERT_NE(p, nullptr);
    char16_t w[64];
    char t[8], a[8];
    int te, ae, n;
    uint64_t u;
    void* v;
    WAVEFORMATEX f;
    EXPECT_EQ(p->GetPluginName(w, 64), -5);
    EXPECT_EQ(p->GetExtensions(w, 64), -5);
    EXPECT_EQ(p->GetPluginVersion(w, 64), -5);
    EXPECT_EQ(p->Open(u"/x.dsf"), -5);
    EXPECT_EQ(p->OpenMemory(t, 8), -5);
    EXPECT_EQ(p->GetTotalFrames(&u), -5);
    EXPECT_EQ(p->GetTotalBytes(&u), -5);
    EXPECT_EQ(p->SetRange(0, 1), -5);
    EXPECT_EQ(p->GetTitleArtist(t, 8, &te, a, 8, &ae), -5);
    EXPECT_EQ(p->GetWaveFormat(&f), -5);
    EXPECT_EQ(p->Decode(&v, &n), -5);
    EXPECT_EQ(p->FreeBuffer(), -5);
    EXPECT_EQ(p->IsMultiInstance(&n), -5);
    EXPECT_EQ(p->GetFrameAlignment(&n), -5);
    EXPECT_EQ(p->IsDsd(&n), -5);
    EXPECT_EQ(p->SetDsdMode(1), -5);
    EXPECT_EQ(p->GetTagMap(&v), -5);

    // Flipping the lowest bit of the last byte gives the nearest possible wrong identifier; a
    // comparison that stopped before the end would let it through.
    GUID wrong = PluginInterfaceId;
    wrong.Data4[7] ^= 1;
    EXPECT_EQ(p->CheckInterface(&wrong), -5);
    EXPECT_EQ(p->IsDsd(&n), -5);
    // A null identifier counts as not accepted (-5), not as a bad argument (-2).
    EXPECT_EQ(p->CheckInterface(nullptr), -5);
    EXPECT_EQ(p->CheckInterface(&PluginInterfaceId), 0);
    EXPECT_EQ(p->IsDsd(&n), 0);
    EXPECT_EQ(p->CheckInterface(&wrong), -5); // withdraws the acceptance
    EXPECT_EQ(p->IsDsd(&n), -5);
    // Make hands out a bare pointer, so the test must give it back itself, and through the same
    // module. Releasing null must do nothing.
    m.Release(p);
    m.Release(nullptr);
}

TEST_P(PluginContract, TextsAndTheirBufferSizes) {
    const PluginFacts& facts = GetParam();
    PluginModule m(facts.module);
    Instance p(m);
    struct Slot {
        int (CPlayerPluginIF::*call)(char16_t*, int);
        std::u16string text;
    } slots[] = {{&CPlayerPluginIF::GetPluginName, facts.name},
                 {&CPlayerPluginIF::GetExtensions, facts.extensions},
                 {&CPlayerPluginIF::GetPluginVersion, u"1.0.6"}};
    // Sizes count char16_t units including the terminator, not bytes: for "DSF" a size of 3 is
    // refused and 4 is enough.
    for (const auto& s : slots) {
        char16_t buf[128];
        int len = static_cast<int>(s.text.size());
        EXPECT_EQ((p.get()->*s.call)(nullptr, 99), -2);
        EXPECT_EQ((p.get()->*s.call)(buf, 0), -2);
        EXPECT_EQ((p.get()->*s.call)(buf, -1), -2);
        EXPECT_EQ((p.get()->*s.call)(buf, len), -2); // no room for the terminator
        ASSERT_EQ((p.get()->*s.call)(buf, len + 1), 0);
        EXPECT_EQ(std::u16string(buf), s.text);
        ASSERT_EQ((p.get()->*s.call)(buf, 99), 0);
        EXPECT_EQ(std::u16string(buf), s.text);
    }
}

TEST_P(PluginContract, FixedFactsAndArgumentChecks) {
    PluginModule m(GetParam().module);
    Instance p(m);
    int n = 0;
    ASSERT_EQ(p->IsMultiInstance(&n), 0);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(p->IsDsd(&n), 0);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(p->GetFrameAlignment(&n), 0);
    EXPECT_EQ(n, GetParam().alignment);
    EXPECT_EQ(p->IsMultiInstance(nullptr), -2);
    EXPECT_EQ(p->IsDsd(nullptr), -2);
    EXPECT_EQ(p->GetFrameAlignment(nullptr), -2);
    EXPECT_EQ(p->SetDsdMode(2), -2);
    EXPECT_EQ(p->SetDsdMode(-1), -2);
    EXPECT_EQ(p->SetDsdMode(1), 0);
    EXPECT_EQ(p->Open(nullptr), -2);
    EXPECT_EQ(p->OpenMemory(nullptr, 10), -2);
    char img[4] = {};
    EXPECT_EQ(p->OpenMemory(img, 0), -2);
    // Four zero bytes are a valid argument but no known format, hence -1 where an empty image
    // gives -2.
    EXPECT_EQ(p->OpenMemory(img, 4), -1);
    EXPECT_EQ(p->Open(u"/nonexistent/file.dsd"), -3);
    EXPECT_EQ(p->SetRange(5, 4), -2);
    // Starts at 99 so that the 0 expected with no stream open must have been written by the call.
    uint64_t u = 99;
    EXPECT_EQ(p->GetTotalBytes(&u), 0);
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(p->GetTotalBytes(nullptr), -2);
    EXPECT_EQ(p->GetTotalFrames(nullptr), -2);
    EXPECT_EQ(p->GetWaveFormat(nullptr), -2);
    void* v = nullptr;
    EXPECT_EQ(p->Decode(nullptr, &n), -2);
    EXPECT_EQ(p->Decode(&v, nullptr), -2);
    EXPECT_EQ(p->GetTagMap(nullptr), -2);
    ASSERT_EQ(p->GetTagMap(&v), 0);
    EXPECT_NE(v, nullptr);
    EXPECT_EQ(p->FreeBuffer(), 0); // nothing held
    char t[8], a[8];
    int te, ae;
    EXPECT_EQ(p->GetTitleArtist(t, 0, &te, a, 8, &ae), -2);
    EXPECT_EQ(p->GetTitleArtist(t, 8, &te, nullptr, 8, &ae), -2);
}

TEST_P(PluginContract, CommittedSampleOpensAndDecodes) {
    PluginModule m(GetParam().module);
    const std::string path = std::string(VELMORA_FIXTURE_DIR) + "/conformance/" + GetParam().sample;
    for (int mode : {0, 1}) {
        // A fresh instance for each mode, so nothing set or opened in DoP mode reaches the native
        // pass.
        Instance p(m);
        dsdtest::HostRead r = dsdtest::ReadLikeHost(p.get(), mode, path);
        ASSERT_EQ(r.openResult, 0);
        EXPECT_EQ(r.decodeResult, 0);
        // A DoP frame carries 2 DSD bytes per channel and a native frame 4, so the same sample has
        // half as many native frames: 4096 * 2 = 2048 * 4 = 8192 bytes per channel.
        EXPECT_EQ(r.totalFrames, mode == 0 ? 4096u : 2048u);
        EXPECT_EQ(r.data.size(), r.totalBytes);
        // The two bytes beyond the 512 passed in stay zero, so the text ends even if the plug-in
        // fills all it was given.
        char title[514] = {}, artist[514] = {};
        int te = -1, ae = -1;
        ASSERT_EQ(p->GetTitleArtist(title, 512, &te, artist, 512, &ae), 0);
        EXPECT_STREQ(title, "Sample Tone");
        EXPECT_STREQ(artist, "Velmora");
    }
}

// Tests both sides of the limit: 68719476736 is 64 * 2^30, the first size refused with -6, and one
// byte less must get as far as the header check. The resize macro can skip, which returns from the
// function it stands in, so it belongs directly in the test body.
TEST_P(PluginContract, FilesOf64GiBOrMoreAreTooLarge) {
    PluginModule m(GetParam().module);
    testing_support::TempDir dir;
    const std::string path = dir.Write("big", testing_support::Bytes{});
    // Sparse files: nothing is written but the size.
    RESIZE_SPARSE_OR_SKIP(path, uint64_t(68719476736LL));
    Instance p(m);
    EXPECT_EQ(p->Open(utf::PathFromNative(path).c_str()), -6);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(68719476735LL)), 0);
    EXPECT_EQ(p->Open(utf::PathFromNative(path).c_str()), -1); // the size passes; no header
}

// Names each case after its module, for example
// Dsd/PluginContract.CommittedSampleOpensAndDecodes/DsfDec, instead of by index. The names must be
// unique and free of characters such as spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Dsd, PluginContract, ::testing::ValuesIn(kPlugins),
                         [](const auto& info) { return std::string(info.param.module); });

} // namespace
