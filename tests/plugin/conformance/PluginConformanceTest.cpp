// Conformance of every plug-in module: each *.ppi of the real plug-in folder (FlacDec, AlacDec,
// DffDec and DsfDec must all be there) and of the conforming test plug-ins is held to the
// interface contract, loaded through the host, and decoded from the sample file of one of its
// extensions (sample.<ext>, lower case; every plug-in must have one) through the plug-in source
// and checked against itself: chunks, seeks and the end.
#include "musicdata/plugins/MusicDataPlugin.h"
#include "musicdata/plugins/PluginCtrl.h"
#include "platform/DynamicLibrary.h"
#include "platform/String.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// The label also names the link that the host tests create in their temporary folders, so the host
// sees the module under its own file name.
struct PluginFile {
    std::string path;
    std::string label; // file name, for the trace
};

// The real plug-ins come first, then the conforming test ones, both found with the host's own
// listing function. A label alone does not tell which folder a file came from.
std::vector<PluginFile> AllPluginFiles() {
    std::vector<PluginFile> files;
    for (const char* dir : {VELMORA_PLUGIN_DIR, VELMORA_TEST_PLUGIN_ROOT "/conforming"}) {
        for (const CString& p : ListPluginFiles(CString::FromNativePath(dir)))
            files.push_back({p.ToNativePath(), fs::path(p.ToNativePath()).filename().string()});
    }
    return files;
}

// The sample for the first of the plug-in's extensions that has one, or "".
std::string FindSample(const CString& extensions) {
    // Commas become spaces, so both separate extensions, and runs of them give empty tokens that
    // are skipped: "FLAC, fla" yields flac and fla.
    std::string list = extensions.ToUtf8();
    std::replace(list.begin(), list.end(), ',', ' ');
    std::string token;
    // The index runs one past the last character so that the end acts as a separator and the last
    // extension is tried too. The size test comes first and keeps list[i] in range.
    for (size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list[i] != ' ') {
            // The cast is needed because tolower is undefined for negative char values. Lower case
            // matters because the sample files are named that way and file names may be
            // case-sensitive.
            token += static_cast<char>(std::tolower(static_cast<unsigned char>(list[i])));
            continue;
        }
        if (!token.empty()) {
            for (const char* dir :
                 {VELMORA_FIXTURE_DIR "/conformance", VELMORA_TEST_PLUGIN_SAMPLES}) {
                fs::path p = fs::path(dir) / ("sample." + token);
                if (fs::is_regular_file(p))
                    return p.string();
            }
        }
        token.clear();
    }
    return "";
}

// The raw exports of one module, outside the host.
struct RawModule {
    // The two function pointers lead into this library, so a RawModule has to outlive the objects
    // made from it. The tests declare it before them, and scope end then destroys it last.
    CDynamicLibrary library;
    PFN_ppi_MakeInstance make = nullptr;
    PFN_ppi_ReleaseInstance release = nullptr;
    // When the library does not open, both pointers stay null. Nothing is thrown or reported here;
    // the contract test checks for it before it makes an object.
    explicit RawModule(const std::string& path) {
        if (library.Open(CString::FromNativePath(path))) {
            make = reinterpret_cast<PFN_ppi_MakeInstance>(library.Symbol("ppi_MakeInstance"));
            release =
                reinterpret_cast<PFN_ppi_ReleaseInstance>(library.Symbol("ppi_ReleaseInstance"));
        }
    }
};

// An object released through its module when the scope ends.
struct Object {
    const RawModule& m;
    CPlayerPluginIF* p;
    // The make pointer is called unchecked, so the module must have loaded. The result may be
    // null, and the destructor then passes null to the release export, which the contract requires
    // to be ignored.
    explicit Object(const RawModule& module) : m(module), p(module.make()) {}
    ~Object() { m.release(p); }
    CPlayerPluginIF* operator->() const { return p; }
};

constexpr GUID kWrongId = {0x01234567, 0x89ab, 0xcdef, {1, 2, 3, 4, 5, 6, 7, 8}};

// Every operation but the destructor, called with sound arguments; each answer is returned.
std::vector<std::pair<const char*, int>> CallEverything(CPlayerPluginIF* p) {
    char16_t text[100] = {};
    char title[514] = {}, artist[514] = {};
    int te = 0, ae = 0, flag = 0;
    uint64_t n = 0;
    WAVEFORMATEX wf{};
    void* data = nullptr;
    int bytes = 0;
    const unsigned char image[16] = {};
    // Entries of a braced list are evaluated in order, so the calls run from top to bottom and may
    // share flag, n and data. The arguments are sound so that a refusal can be put down to the
    // missing acceptance and not to a bad argument.
    return {
        {"GetPluginName", p->GetPluginName(text, 99)},
        {"GetExtensions", p->GetExtensions(text, 99)},
        {"GetPluginVersion", p->GetPluginVersion(text, 99)},
        {"Open", p->Open(u"/nonexistent/velmora/sample.bin")},
        {"OpenMemory", p->OpenMemory(image, sizeof image)},
        {"GetTotalFrames", p->GetTotalFrames(&n)},
        {"GetTotalBytes", p->GetTotalBytes(&n)},
        {"SetRange", p->SetRange(0, 0)},
        {"GetTitleArtist", p->GetTitleArtist(title, 512, &te, artist, 512, &ae)},
        {"GetWaveFormat", p->GetWaveFormat(&wf)},
        {"Decode", p->Decode(&data, &bytes)},
        {"FreeBuffer", p->FreeBuffer()},
        {"IsMultiInstance", p->IsMultiInstance(&flag)},
        {"GetFrameAlignment", p->GetFrameAlignment(&flag)},
        {"IsDsd", p->IsDsd(&flag)},
        {"SetDsdMode", p->SetDsdMode(1)},
        {"GetTagMap", p->GetTagMap(&data)},
    };
}

// CheckInterface is not among the calls made, because it is the one that grants acceptance.
void ExpectAllRefused(CPlayerPluginIF* p, const char* when) {
    for (const auto& [name, result] : CallEverything(p))
        EXPECT_EQ(PPI_E_NOT_ACCEPTED, result) << name << " " << when;
}

using TextQuery = int (CPlayerPluginIF::*)(char16_t*, int);

// The length is learned from a roomy buffer, then the limits are tried around it. The size passed
// counts the terminator: a text of 7 characters is refused at size 7 and must succeed at size 8.
void CheckTextQuery(CPlayerPluginIF* p, TextQuery query, const char* name) {
    SCOPED_TRACE(name);
    // The buffer is zero-filled and one character longer than the size passed, so the length count
    // below finds an end even if the plug-in fills all 99.
    char16_t big[100] = {};
    ASSERT_EQ(PPI_OK, (p->*query)(big, 99));
    const int len = static_cast<int>(std::char_traits<char16_t>::length(big));
    EXPECT_GT(len, 0);
    EXPECT_LT(len, 99) << "must fit the host's 100-character buffer";
    // The # fill proves the plug-in wrote its own terminator, which the last check looks for at
    // exact[len].
    std::vector<char16_t> exact(len + 1, u'#');
    EXPECT_EQ(PPI_E_INVALIDARG, (p->*query)(nullptr, 99));
    EXPECT_EQ(PPI_E_INVALIDARG, (p->*query)(exact.data(), 0));
    EXPECT_EQ(PPI_E_INVALIDARG, (p->*query)(exact.data(), -1));
    EXPECT_EQ(PPI_E_INVALIDARG, (p->*query)(exact.data(), len));
    ASSERT_EQ(PPI_OK, (p->*query)(exact.data(), len + 1));
    EXPECT_EQ(std::u16string(big), std::u16string(exact.data(), len));
    EXPECT_EQ(0, exact[len]);
}

TEST(PluginConformance, ThereArePluginsToCheck) {
    // The conforming test plug-ins are always built, so the loop below never passes vacuously.
    EXPECT_FALSE(AllPluginFiles().empty());
}

// The checks below must see the real plug-ins, not the test plug-ins alone.
TEST(PluginConformance, TheRealPluginsAndTheirSamplesAreThere) {
    const struct {
        const char* file;
        const char* sample;
    } expected[] = {{"FlacDec.ppi", "sample.flac"},
                    {"AlacDec.ppi", "sample.m4a"},
                    {"DffDec.ppi", "sample.dff"},
                    {"DsfDec.ppi", "sample.dsf"}};
    const std::vector<PluginFile> files = AllPluginFiles();
    for (const auto& e : expected) {
        SCOPED_TRACE(e.file);
        // The folder is compared as well as the name, so that a test plug-in with the same file
        // name would not count as the real one.
        const bool listed = std::any_of(files.begin(), files.end(), [&](const PluginFile& f) {
            return f.label == e.file &&
                   fs::path(f.path).parent_path() == fs::path(VELMORA_PLUGIN_DIR);
        });
        EXPECT_TRUE(listed) << "not in " << VELMORA_PLUGIN_DIR;
        EXPECT_TRUE(fs::is_regular_file(fs::path(VELMORA_FIXTURE_DIR "/conformance") / e.sample));
    }
}

// One object goes through the whole life of an acceptance: none yet, refused, granted, then
// withdrawn. The order matters, since the text and argument checks need an accepted object and the
// first two rounds of refusals need one that is not. A failed ASSERT ends the test, leaving the
// remaining modules unchecked.
TEST(PluginConformance, InterfaceContract) {
    for (const PluginFile& file : AllPluginFiles()) {
        SCOPED_TRACE(file.label);
        RawModule module(file.path);
        ASSERT_TRUE(module.library.IsOpen()) << module.library.LastError();
        ASSERT_NE(nullptr, module.make);
        ASSERT_NE(nullptr, module.release);
        // Object relies on this when its creation gave null, so it is tried before any object
        // exists.
        module.release(nullptr); // ignored

        // The second object is never offered an identifier. It must go on refusing after the first
        // is accepted, which shows that acceptance belongs to the object and not to the module.
        Object a(module), b(module);
        ASSERT_NE(nullptr, a.p);
        ASSERT_NE(nullptr, b.p);
        EXPECT_NE(a.p, b.p) << "each call makes its own object";

        ExpectAllRefused(a.p, "before CheckInterface");
        EXPECT_EQ(PPI_E_NOT_ACCEPTED, a->CheckInterface(&kWrongId));
        ExpectAllRefused(a.p, "after a wrong identifier");
        ASSERT_EQ(PPI_OK, a->CheckInterface(&PluginInterfaceId));
        char16_t other[100] = {};
        EXPECT_EQ(PPI_E_NOT_ACCEPTED, b->GetPluginName(other, 99)) << "objects are independent";

        CheckTextQuery(a.p, &CPlayerPluginIF::GetPluginName, "GetPluginName");
        CheckTextQuery(a.p, &CPlayerPluginIF::GetExtensions, "GetExtensions");
        CheckTextQuery(a.p, &CPlayerPluginIF::GetPluginVersion, "GetPluginVersion");

        int multi = -1;
        EXPECT_EQ(PPI_OK, a->IsMultiInstance(&multi));
        EXPECT_EQ(1, multi);
        EXPECT_EQ(PPI_E_INVALIDARG, a->SetDsdMode(7));
        EXPECT_EQ(PPI_E_OPEN, a->Open(u"/nonexistent/velmora/sample.bin"));
        const int freed = a->FreeBuffer();
        EXPECT_TRUE(freed == PPI_E_FAIL || freed == PPI_OK) << "FreeBuffer without a buffer";

        // A later wrong identifier withdraws the acceptance.
        EXPECT_EQ(PPI_E_NOT_ACCEPTED, a->CheckInterface(&kWrongId));
        char16_t text[100];
        EXPECT_EQ(PPI_E_NOT_ACCEPTED, a->GetPluginName(text, 99));
    }
}

// The host loads the module alone from a folder of its own, and lists what the object says.
TEST(PluginConformance, LoadsThroughTheHost) {
    for (const PluginFile& file : AllPluginFiles()) {
        SCOPED_TRACE(file.label);
        TempDir dir;
        // A link in an empty folder gives the host exactly one module, so the count must be 1 and
        // index 0 is the plug-in under test.
        fs::create_symlink(file.path, fs::path(dir.path()) / file.label);
        CPluginCtrl host(CString::FromNativePath(dir.path()));
        ASSERT_EQ(0, host.LoadPlugins());
        ASSERT_EQ(1, host.GetPluginCount());
        PluginDescription d;
        ASSERT_TRUE(host.GetPluginDescription(0, &d));

        // The module is also opened directly, past the host, to get reference texts that do not
        // depend on the host's own reading of them.
        RawModule module(file.path);
        Object o(module);
        ASSERT_EQ(PPI_OK, o->CheckInterface(&PluginInterfaceId));
        char16_t name[100] = {}, ext[100] = {}, version[100] = {};
        o->GetPluginName(name, 99);
        o->GetExtensions(ext, 99);
        o->GetPluginVersion(version, 99);
        EXPECT_EQ(CString(name), d.name);
        EXPECT_EQ(CString(ext), d.extensions);
        EXPECT_EQ(CString(version), d.version);

        // The by-index source describes the file type with the same texts.
        {
            // The inner scope releases this source before the live instances are counted.
            CMusicDataPlugin byIndex(&host, 0);
            const FileTypeInfo* type = byIndex.GetFileTypeInfo();
            ASSERT_NE(nullptr, type);
            EXPECT_EQ(CString(name), CString(type->description));
            EXPECT_EQ(CString(ext), CString(type->extensions));
        }
        // The directly made object still exists here. It was not created by the host and must not
        // be counted, so 0 means the host's own objects are all released.
        EXPECT_EQ(0, host.GetLiveInstanceCount());
    }
}

// The result is the non-zero code that stopped the reading, or 0 if the block limit was reached
// first. The chunks hold the byte size of each block in reading order.
struct Decoded {
    std::vector<uint8_t> bytes;
    int result = 0;
    std::vector<uint32_t> chunks;
};

Decoded ReadToEnd(CMusicDataPlugin& source) {
    Decoded out;
    // The limit keeps a source that never ends from hanging the test. The result is then still 0,
    // and the callers' check for the end-of-data code fails.
    for (int guard = 0; guard < 100000; ++guard) {
        void* block = nullptr;
        ReadState state;
        out.result = source.ReadNext(&block, &state);
        if (out.result != 0)
            break;
        const auto* b = static_cast<const uint8_t*>(block);
        out.bytes.insert(out.bytes.end(), b, b + state.bytes);
        out.chunks.push_back(state.bytes);
        // The block is handed back only after its bytes have been copied, and before the next
        // read.
        source.FreeBuffer(block);
    }
    return out;
}

// The plug-in is first driven directly to get its format, totals and alignment. These then serve
// as the reference for the same file read through the host, once from the start and once from the
// middle. No decoded sample is compared with known audio; the plug-in is measured only against
// itself.
TEST(PluginConformance, DecodesItsSample) {
    int checked = 0;
    for (const PluginFile& file : AllPluginFiles()) {
        SCOPED_TRACE(file.label);
        RawModule module(file.path);
        Object o(module);
        ASSERT_EQ(PPI_OK, o->CheckInterface(&PluginInterfaceId));
        char16_t ext[100] = {};
        ASSERT_EQ(PPI_OK, o->GetExtensions(ext, 99));
        const std::string sample = FindSample(CString(ext));
        ASSERT_FALSE(sample.empty()) << "no sample for " << CString(ext).ToUtf8();
        ++checked;
        SCOPED_TRACE(sample);
        const CString samplePath = CString::FromNativePath(sample);

        // The object as the host drives it.
        o->SetDsdMode(1);
        // The DSD mode goes in before the file is opened. Its answer is not checked there because
        // a PCM plug-in has to refuse it, as tested further down.
        ASSERT_EQ(PPI_OK, o->Open(samplePath.GetString()));
        WAVEFORMATEX wf{};
        ASSERT_EQ(PPI_OK, o->GetWaveFormat(&wf));
        // Both values are divisors later on, so a zero has to end the test here.
        ASSERT_GT(wf.nBlockAlign, 0);
        ASSERT_GT(wf.nSamplesPerSec, 0u);
        EXPECT_GT(wf.nAvgBytesPerSec, 0u);
        uint64_t frames = 0, bytes = 0;
        ASSERT_EQ(PPI_OK, o->GetTotalFrames(&frames));
        ASSERT_EQ(PPI_OK, o->GetTotalBytes(&bytes));
        ASSERT_GT(frames, 0u);
        // Total bytes are whole frames times the frame size: 1000 frames of 4 bytes must be
        // announced as 4000.
        EXPECT_EQ(frames * wf.nBlockAlign, bytes);
        int align = 0, dsd = -1;
        ASSERT_EQ(PPI_OK, o->GetFrameAlignment(&align));
        EXPECT_GE(align, 1);
        ASSERT_EQ(PPI_OK, o->IsDsd(&dsd));
        EXPECT_TRUE(dsd == 0 || dsd == 1);
        if (dsd == 0) {
            EXPECT_EQ(PPI_E_INVALIDARG, o->SetDsdMode(1)) << "a PCM plug-in refuses DSD modes";
        }
        char title[514] = {}, artist[514] = {};
        int te = -1, ae = -1;
        EXPECT_EQ(PPI_E_INVALIDARG, o->GetTitleArtist(nullptr, 512, &te, artist, 512, &ae));
        EXPECT_EQ(PPI_E_INVALIDARG, o->GetTitleArtist(title, 0, &te, artist, 512, &ae));
        // A plug-in may fail to give texts for its sample, so the encodings are checked only when
        // the call succeeds.
        if (o->GetTitleArtist(title, 512, &te, artist, 512, &ae) == PPI_OK) {
            EXPECT_TRUE(te >= 0 && te <= 3);
            EXPECT_TRUE(ae >= 0 && ae <= 3);
        }

        // A short range read as the host reads it (a range before every Decode), then a range
        // after the last frame: success with 0 bytes, the end of the track.
        const uint64_t shortLast = std::min<uint64_t>(frames, static_cast<uint64_t>(align) * 4) - 1;
        uint64_t pos = 0;
        // One Decode may deliver only part of the range, so the loop goes on from the frame after
        // the last one received. The count of 1000 bounds it.
        for (int i = 0; i < 1000 && pos <= shortLast; ++i) {
            ASSERT_EQ(PPI_OK, o->SetRange(pos, shortLast));
            void* data = nullptr;
            int n = -1;
            ASSERT_EQ(PPI_OK, o->Decode(&data, &n));
            ASSERT_GT(n, 0) << "a range inside the stream delivers";
            ASSERT_NE(nullptr, data);
            ASSERT_EQ(0, n % wf.nBlockAlign);
            pos += static_cast<uint64_t>(n) / wf.nBlockAlign;
            EXPECT_EQ(PPI_OK, o->FreeBuffer());
        }
        // More than the range is tolerated, since a decoder may hand out a larger piece than asked
        // for; less is not.
        EXPECT_GE(pos, shortLast + 1);
        {
            // Frames count from 0, so the total itself is the first position behind the stream.
            ASSERT_EQ(PPI_OK, o->SetRange(frames, frames)) << "a range after the last frame";
            void* data = nullptr;
            int n = -1;
            EXPECT_EQ(PPI_OK, o->Decode(&data, &n));
            EXPECT_EQ(0, n) << "Decode past the end of the stream";
            // The answer is ignored because a Decode that gave 0 bytes may have left no buffer to
            // free.
            o->FreeBuffer();
        }

        // Through the host: the whole track, then a seek into its middle, bit for bit.
        TempDir dir;
        fs::create_symlink(file.path, fs::path(dir.path()) / file.label);
        CPluginCtrl host(CString::FromNativePath(dir.path()));
        ASSERT_EQ(0, host.LoadPlugins());
        std::vector<uint8_t> whole;
        // Both are declared outside the inner scopes because the seek below needs the track's
        // length and the full data after the first source is gone.
        TrackInfo track;
        {
            CMusicDataPlugin source(&host, samplePath);
            OpenParams params;
            params.path = samplePath;
            ASSERT_EQ(0, source.Open(&params));
            ASSERT_EQ(0, source.GetTrackInfo(0, &track));
            // A plug-in source holds a single track, so index 1 must be refused.
            EXPECT_EQ(ERR_PARAMETER, source.GetTrackInfo(1, &track));
            EXPECT_EQ(SOURCE_PLUGIN, track.sourceType);
            EXPECT_EQ(CString(ext), track.formatText);
            EXPECT_EQ(bytes, track.dataBytes);
            // Track lengths are in 1/75 second and round up, so a started unit counts: 44101
            // sample frames at 44100 Hz are 75.002 units and become 76.
            EXPECT_EQ(static_cast<int>(std::ceil(double(frames) / wf.nSamplesPerSec * 75.0)),
                      track.lengthFrames);
            // The end frame is inclusive, so a length of 76 ends at 75.
            EXPECT_EQ(track.lengthFrames - 1, track.endFrame);
            int multi = 0;
            EXPECT_EQ(0, source.IsMultiInstance(&multi));
            EXPECT_EQ(1, multi);
            ASSERT_EQ(0, source.SetPlayRange(track.startFrame, track.endFrame, 0));
            Decoded d = ReadToEnd(source);
            EXPECT_EQ(ERR_END_OF_DATA, d.result);
            // The host must deliver exactly the number of bytes the object announced when driven
            // directly.
            EXPECT_EQ(bytes, d.bytes.size());
            for (uint32_t c : d.chunks)
                EXPECT_EQ(0u, c % wf.nBlockAlign);
            whole = std::move(d.bytes);
        }
        {
            // A new source is used so that the seek starts from a freshly opened file and not from
            // one already read to its end.
            CMusicDataPlugin source(&host, samplePath);
            OpenParams params;
            params.path = samplePath;
            ASSERT_EQ(0, source.Open(&params));
            const int offset = track.lengthFrames / 2;
            ASSERT_EQ(0, source.SetPlayRange(0, track.endFrame, offset));
            // The offset is converted from 1/75 second to sample frames: 38 at 44100 Hz gives
            // 22344. The cast comes first so that the product is formed in 64 bits.
            uint64_t start = static_cast<uint64_t>(offset) * wf.nSamplesPerSec / 75;
            // The expected start is rounded down to the plug-in's alignment: with 16, frame 22344
            // becomes 22336. Without this the comparison would begin at the wrong byte.
            start -= start % static_cast<uint64_t>(align);
            Decoded d = ReadToEnd(source);
            EXPECT_EQ(ERR_END_OF_DATA, d.result);
            // An iterator past the end of the full data would be undefined, so a start beyond it
            // must stop the test before the comparison.
            ASSERT_LE(start * wf.nBlockAlign, whole.size());
            // Both ranges are given with their ends, so a difference in length makes the
            // comparison false instead of letting it read past the shorter one.
            EXPECT_TRUE(std::equal(d.bytes.begin(), d.bytes.end(),
                                   whole.begin() + start * wf.nBlockAlign, whole.end()) &&
                        d.bytes.size() == whole.size() - start * wf.nBlockAlign)
                << "a seek gives the same data as reading from the start";
        }
        EXPECT_EQ(0, host.GetLiveInstanceCount());
    }
    // This confirms that each listed plug-in got as far as having a sample, so none was passed
    // over in the loop.
    EXPECT_EQ(checked, static_cast<int>(AllPluginFiles().size()));
}

} // namespace
