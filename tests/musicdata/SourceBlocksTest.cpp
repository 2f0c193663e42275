// The reading rule and the block rule every source keeps: an error never comes with a block,
// and a block outlives the source that made it and goes back through CMusicData::FreeBlock or
// any source's FreeBuffer. Run under AddressSanitizer, a block that a source did not take from
// the host allocator, or that died with its source, fails here.
#include "TestPlugins.h"
#include "fixtures/Mp3Fixtures.h"
#include "fixtures/WavWriter.h"
#include "musicdata/MusicDataWave.h"
#include "musicdata/cd/MusicDataCDDA.h"
#include "musicdata/mp3/MusicDataMP3.h"
#include "musicdata/plugins/MusicDataPlugin.h"
#include "musicdata/plugins/PluginCtrl.h"
#include "platform/scsi/ScsiDriveProvider.h"
#include "platform/scsi/SimulatedCdDrive.h"
#include "platform/scsi/SimulatedCdDrives.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::TempDir;

// Gives the tests a plug-in host with one loaded plug-in and a simulated CD drive, so that file,
// plug-in, disc and encoded sources can be driven through the same CMusicData interface.
class SourceBlocksTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The plug-in file has to be in the folder before LoadPlugins runs, since m_host was given
        // nothing but the folder's path when it was constructed.
        test_plugins::Install("conforming", "counter", m_dir.path() + "/Plugin", "counter.ppi");
        ASSERT_EQ(0, m_host.LoadPlugins());
        m_drive = std::make_shared<CSimulatedCdDrive>();
        // One audio track runs from sector 0 to the lead-out at 600, so the range 0 to 299 that
        // the cd maker sets lies inside the disc.
        m_drive->InsertDisc({{1, false, 0, 1}}, 600);
        m_drives.Add("/dev/sr0", m_drive);
        m_previousDrives = scsi::SetDriveProviderForTests(&m_drives);
    }
    void TearDown() override {
        scsi::SetDriveProviderForTests(m_previousDrives);
        // The tests' sources are destroyed by now, so a count other than zero means that a plug-in
        // instance was never given back to the host.
        EXPECT_EQ(0, m_host.GetLiveInstanceCount());
    }

    struct Maker {
        const char* name;
        std::function<std::unique_ptr<CMusicData>()> open; // opened, ranged; null to skip
    };

    // The makers capture this, so they must not outlive the fixture. Each call of open builds a
    // fresh source, which the block test needs because it destroys the source after one read.
    std::vector<Maker> Makers() {
        std::vector<Maker> makers;
        makers.push_back({"wav", [this]() -> std::unique_ptr<CMusicData> {
                              fixtures::WavSpec spec;
                              const std::string path = m_dir.Write(
                                  "a.wav", fixtures::MakeWav(spec, fixtures::PatternPcm(400000)));
                              return Opened(std::make_unique<CMusicDataWave>(), path, 0, 149);
                          }});
        makers.push_back({"plug-in", [this]() -> std::unique_ptr<CMusicData> {
                              const std::string path =
                                  m_dir.Write("a.cnt", std::string_view("frames=100000\n"));
                              return Opened(std::make_unique<CMusicDataPlugin>(
                                                &m_host, CString::FromNativePath(path)),
                                            path, 0, 149);
                          }});
        makers.push_back({"cd", [this]() -> std::unique_ptr<CMusicData> {
                              return Opened(std::make_unique<CMusicDataCDDA>(), "/dev/sr0", 0, 299);
                          }});
        makers.push_back({"mp3", [this]() -> std::unique_ptr<CMusicData> {
                              if (!fixtures::HaveMp3Tools())
                                  return nullptr;
                              const std::string wav = m_dir.path() + "/tone.wav";
                              const std::string mp3 = m_dir.path() + "/tone.mp3";
                              // Three seconds are 225 frames at 75 a second, enough to cover the
                              // range 0 to 149 set below.
                              if (!fixtures::MakeToneWav(wav, 44100, 2, 3.0) ||
                                  !fixtures::LameEncode(wav, mp3, "-b 128"))
                                  return nullptr;
                              return Opened(std::make_unique<CMusicDataMP3>(), mp3, 0, 149);
                          }});
        return makers;
    }

    // Opens the source before setting its range and hands it back even when a step failed. The
    // checks are EXPECT because a gtest ASSERT returns without a value and cannot stand in a
    // function that returns one.
    static std::unique_ptr<CMusicData> Opened(std::unique_ptr<CMusicData> source,
                                              const std::string& path, int start, int end) {
        OpenParams params;
        params.path = CString::FromNativePath(path);
        EXPECT_EQ(0, source->Open(&params)) << path;
        EXPECT_EQ(0, source->SetPlayRange(start, end, 0)) << path;
        return source;
    }

    // Declared before m_host, whose initializer reads the folder's path. Members are destroyed in
    // reverse order, so the host is gone before the folder object is.
    TempDir m_dir;
    CPluginCtrl m_host{test_plugins::Path(m_dir.path() + "/Plugin")};
    std::shared_ptr<CSimulatedCdDrive> m_drive;
    // The provider hook holds a plain pointer to this member, so TearDown has to put the previous
    // provider back before the fixture is destroyed.
    CSimulatedCdDrives m_drives;
    IScsiDriveProvider* m_previousDrives = nullptr;
};

using ReadCall = int (CMusicData::*)(void**, ReadState*);

TEST_F(SourceBlocksTest, BlocksOutliveTheirSourceAndErrorsComeWithoutOne) {
    const std::pair<const char*, ReadCall> reads[] = {{"ReadNext", &CMusicData::ReadNext},
                                                      {"ReadAll", &CMusicData::ReadAll}};
    // A plain base object is enough to release blocks, because releasing must not depend on which
    // kind of source made them.
    CMusicData other; // a different source, to take blocks back
    for (const Maker& maker : Makers()) {
        for (const auto& [readName, read] : reads) {
            SCOPED_TRACE(std::string(maker.name) + " " + readName);
            std::unique_ptr<CMusicData> source = maker.open();
            if (!source)
                continue;         // no encoder on this machine
            void* block = &other; // a stale pointer that an answer must overwrite
            ReadState state;
            // A value other than zero shows that a failing read really writes the size and does
            // not just leave it alone.
            state.bytes = 7;
            const int result = ((*source).*read)(&block, &state);
            // An error is an acceptable answer here as long as it brings neither a block nor a
            // size.
            if (result != 0) {
                EXPECT_EQ(nullptr, block);
                EXPECT_EQ(0u, state.bytes);
                continue;
            }
            ASSERT_NE(nullptr, block);
            ASSERT_GT(state.bytes, 0u);
            // The copy is taken while the source still lives, so that the comparison after reset
            // has something independent to compare with.
            std::vector<uint8_t> copy(state.bytes);
            std::memcpy(copy.data(), block, state.bytes);
            source.reset();
            // Still the same bytes after the source is gone, and released by another source.
            EXPECT_EQ(0, std::memcmp(copy.data(), block, state.bytes));
            // Nonzero means released; freeing a null pointer answers 0.
            EXPECT_NE(0, other.FreeBuffer(block));
        }
    }
}

TEST_F(SourceBlocksTest, TheHostAllocatorServesEverySource) {
    void* block = CMusicData::AllocBlock(4096);
    ASSERT_NE(nullptr, block);
    // The last byte is checked because a new block reads as zero up to its end.
    EXPECT_EQ(0, static_cast<uint8_t*>(block)[4095]);
    EXPECT_NE(0, CMusicData::FreeBlock(block));
    // A request for zero bytes gives no block, and freeing null is harmless but reports 0.
    EXPECT_EQ(nullptr, CMusicData::AllocBlock(0));
    EXPECT_EQ(0, CMusicData::FreeBlock(nullptr));

    CMusicDataWave wave;
    // The block comes from a derived source's own AllocBuffer and goes back through the static
    // function, the reverse of the release path in the test above.
    block = wave.AllocBuffer(64);
    ASSERT_NE(nullptr, block);
    EXPECT_NE(0, CMusicData::FreeBlock(block));
}

} // namespace
