// No exception leaves a plug-in object: with the n-th allocation after a point made to fail, for
// every n, each slot the player calls answers a result code (out of memory, or the failure the
// lost allocation leads to) and never throws.
#include "plugin/PluginGuard.h"
#include "plugin/AlacDec/AlacDec.h"
#include "plugin/DffDec/FileInfo_DFF.h"
#include "plugin/DsfDec/FileInfo_DSF.h"
#include "plugin/FlacDec/FlacDec.h"
#include "plugin/dsd/Plugin_DSD.h"

#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// The allocation to fail, counted from when it was armed on this thread; -1 when none.
thread_local long t_failIn = -1;
// Tells the loop whether the armed allocation was reached at all; if not, the sequence made no
// more than n of them.
thread_local bool t_failed = false;

void* Allocate(std::size_t n) {
    // Armed with 2, the first two calls pass and count down to 0, and the third fails and leaves
    // -1. That disarms the counter, so one arming causes one failure. The test for -1 comes first
    // to keep an idle counter from moving.
    if (t_failIn >= 0 && t_failIn-- == 0) {
        t_failed = true;
        throw std::bad_alloc();
    }
    // malloc may return null for 0 bytes, but operator new must return a real pointer, so at least
    // 1 byte is requested.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

// Replaces the operator for the whole test program, so allocations inside the plug-in classes and
// the standard containers are counted too.
void* operator new(std::size_t n) {
    return Allocate(n);
}
void* operator new[](std::size_t n) {
    return Allocate(n);
}
// This form must not throw, so the injected failure reaches the caller as a null pointer.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
// Each delete form ends in free because each new form above gets its memory from malloc; mixing in
// another allocator would corrupt the heap.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

TEST(PluginGuardTest, MapsExceptionsToResultCodes) {
    EXPECT_EQ(GuardSlot([]() -> int { return 5; }), 5);
    EXPECT_EQ(GuardSlot([]() -> int { throw std::bad_alloc(); }), PPI_E_OUTOFMEMORY);
    EXPECT_EQ(GuardSlot([]() -> int { throw std::length_error("x"); }), PPI_E_DECODE);
    // A thrown int is not a std::exception, so the guard has to catch everything, not just the
    // standard types.
    EXPECT_EQ(GuardSlot([]() -> int { throw 1; }), PPI_E_DECODE);
    // A factory has no result code to return, so failure becomes a null pointer.
    EXPECT_EQ(GuardMake([]() -> CPlayerPluginIF* { throw std::bad_alloc(); }), nullptr);
}

struct Case {
    const char* name;
    const char* sample; // in the conformance fixtures
    // A factory and not an object, because each run of the loop needs a plug-in in its initial
    // state.
    std::function<std::unique_ptr<CPlayerPluginIF>()> make;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class AllocationFailure : public ::testing::TestWithParam<Case> {};

// The calls of opening a track and reading its first chunk, each result kept.
struct Results {
    // Starts at 1, which the check for codes of at most 0 rejects, so a result that was never
    // filled in is noticed.
    int open = 1, tags = 1, format = 1, frames = 1, range = 1, decode = 1, free = 1;
    int bytes = -1;
};

// Goes through all the calls even after one has failed, so the later slots are also tried on a
// plug-in whose open broke off. The fixed order makes the n-th allocation land at the same place
// from run to run.
Results RunTrack(CPlayerPluginIF& p, const std::u16string& path) {
    Results r;
    static char title[514], artist[514];
    int te = 0, ae = 0;
    WAVEFORMATEX f{};
    uint64_t frames = 0;
    void* data = nullptr;
    p.FreeBuffer();
    p.SetDsdMode(1);
    r.open = p.Open(path.c_str());
    r.tags = p.GetTitleArtist(title, 512, &te, artist, 512, &ae);
    r.format = p.GetWaveFormat(&f);
    r.frames = p.GetTotalFrames(&frames);
    r.range = p.SetRange(0, 4095);
    r.decode = p.Decode(&data, &r.bytes);
    r.free = p.FreeBuffer();
    return r;
}

TEST_P(AllocationFailure, EverySlotAnswersACode) {
    const Case& c = GetParam();
    const std::u16string path =
        utf::PathFromNative(std::string(VELMORA_FIXTURE_DIR) + "/conformance/" + c.sample);
    {
        // A run without any failure comes first. If the sample could not be opened, the loop below
        // would see only error codes and pass without testing much.
        auto p = c.make();
        ASSERT_EQ(p->CheckInterface(&PluginInterfaceId), 0);
        Results r = RunTrack(*p, path);
        ASSERT_EQ(r.open, 0) << "the sample must open";
        ASSERT_EQ(r.decode, 0);
        ASSERT_GT(r.bytes, 0);
    }
    int failures = 0;
    // Normally ends at the break, once n exceeds the number of allocations in the sequence; the
    // bound only stops a run that never gets there.
    for (long n = 0; n < 100000; ++n) {
        // Built and accepted before the counter is armed, so only allocations made by the slots
        // are counted.
        auto p = c.make();
        ASSERT_EQ(p->CheckInterface(&PluginInterfaceId), 0);
        Results r;
        t_failed = false;
        t_failIn = n;
        try {
            r = RunTrack(*p, path);
        } catch (...) {
            // Must come before the report, which allocates memory itself and could otherwise hit
            // the armed failure.
            t_failIn = -1;
            ADD_FAILURE() << "an exception left the plug-in with allocation " << n << " failing";
            return;
        }
        // A run that made too few allocations leaves the counter armed, so it is reset before the
        // checks below allocate.
        t_failIn = -1;
        if (!t_failed) {
            // Every allocation of the sequence has failed once; this run had none to fail.
            EXPECT_EQ(r.open, 0);
            EXPECT_EQ(r.decode, 0);
            break;
        }
        ++failures;
        for (int code : {r.open, r.tags, r.format, r.frames, r.range, r.decode})
            EXPECT_LE(code, 0) << "allocation " << n;
        // A lost allocation need not stop the decoding, for example when it only affected the
        // tags; then the byte count must still be valid.
        if (r.decode == 0) {
            EXPECT_GE(r.bytes, 0);
        }
    }
    // Guards against a test that passes because the replaced operators were never reached.
    EXPECT_GT(failures, 0) << "nothing was allocated";
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, AllocationFailure,
    ::testing::Values(
        Case{"FlacDec", "sample.flac",
             [] { return std::unique_ptr<CPlayerPluginIF>(std::make_unique<CFlacDec>()); }},
        Case{"AlacDec", "sample.m4a",
             [] { return std::unique_ptr<CPlayerPluginIF>(std::make_unique<CAlacDec>()); }},
        Case{"DffDec", "sample.dff",
             [] {
                 // Both DSD plug-ins are the same class; the file reader handed over, and owned by
                 // it from then on, makes the difference.
                 return std::unique_ptr<CPlayerPluginIF>(
                     std::make_unique<CPlugin_DSD>(std::make_unique<CFileInfo_DFF>()));
             }},
        Case{"DsfDec", "sample.dsf",
             [] {
                 return std::unique_ptr<CPlayerPluginIF>(
                     std::make_unique<CPlugin_DSD>(std::make_unique<CFileInfo_DSF>()));
             }}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
