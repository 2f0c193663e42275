#include "platform/Event.h"
#include "platform/LockedMemory.h"
#include "platform/MemoryStatus.h"
#include "platform/SystemInfo.h"
#include "playback/stores/CreateDecodedData.h"
#include "playback/stores/DecodedDataBuffer.h"
#include "playback/stores/DecodedDataQueue.h"
#include "support/RequireTool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kUnit = 4; // one frame: a uint32 sequence number

// One step of a script against a store: write or read units, seek, reset, release.
struct Step {
    char op; // 'W' write, 'R' read, 'S' seek, 'Z' reset, 'L' release
    uint64_t value;
    int64_t result;      // the call's result (ignored for Z and L)
    uint64_t stored = 0; // GetStoredUnits afterwards
};

// Writes carry consecutive frame numbers; each read must continue where the data say it is.
class ScriptRunner {
public:
    explicit ScriptRunner(IDecodedData& store, bool wholeTrack)
        : m_store(store), m_wholeTrack(wholeTrack) {}

    void Run(const std::vector<Step>& steps) {
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i << " " << s.op << s.value);
            switch (s.op) {
            case 'W': {
                std::vector<uint32_t> frames(s.value);
                for (uint64_t k = 0; k < s.value; ++k)
                    frames[k] = static_cast<uint32_t>(m_written + k);
                int r = m_store.Write(frames.data(), static_cast<uint32_t>(s.value));
                EXPECT_EQ(s.result, r);
                if (r == DD_WRITE_TAKEN)
                    m_written += s.value;
                break;
            }
            case 'R': {
                std::vector<uint32_t> frames(s.value + 1, 0xDEADBEEF);
                uint32_t got = m_store.Read(frames.data(), static_cast<uint32_t>(s.value));
                EXPECT_EQ(s.result, static_cast<int64_t>(got));
                for (uint32_t k = 0; k < got; ++k)
                    ASSERT_EQ(m_read + k, frames[k]) << "frame " << k;
                EXPECT_EQ(0xDEADBEEF, frames[got]); // nothing beyond what was reported
                m_read += got;
                break;
            }
            case 'S':
                EXPECT_EQ(s.result, m_store.Seek(s.value));
                if (s.result == 1)
                    m_read = std::min<uint64_t>(s.value, m_written);
                break;
            case 'Z':
                m_store.Reset();
                if (m_wholeTrack)
                    m_written = 0;
                m_read = m_written;
                break;
            case 'L':
                m_store.Release();
                break;
            }
            EXPECT_EQ(s.stored, m_store.GetStoredUnits());
        }
    }

private:
    IDecodedData& m_store;
    const bool m_wholeTrack;
    uint64_t m_written = 0; // frame number of the next write
    uint64_t m_read = 0;    // frame number the next read starts at
};

class DecodedDataTest : public testing::Test {
protected:
    void TearDown() override { CMemoryStatus::UseSystem(); }
    // The whole-track store then finds too little memory for locked pages and takes chunks.
    static void ScarcePhysicalMemory() {
        CMemoryStatus::UseTexts("MemTotal: 2097152 kB\nMemAvailable: 524288 kB\n", "",
                                uint64_t(1) << 47);
    }
};

TEST_F(DecodedDataTest, QueueScripts) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"fills exactly, then refuses; empty reads give nothing",
         {{'W', 10, 1, 10}, {'W', 1, 0, 10}, {'R', 10, 10, 0}, {'R', 1, 0, 0}}},
        {"a write that does not fit whole is refused whole",
         {{'W', 7, 1, 7}, {'W', 4, 0, 7}, {'R', 3, 3, 4}, {'W', 4, 1, 8}, {'R', 8, 8, 0}}},
        {"writes and reads wrap around the end",
         {{'W', 6, 1, 6},
          {'R', 6, 6, 0},
          {'W', 7, 1, 7},
          {'R', 2, 2, 5},
          {'W', 5, 1, 10},
          {'R', 10, 10, 0}}},
        {"a write ending exactly at the end continues at the start",
         {{'W', 4, 1, 4},
          {'R', 4, 4, 0},
          {'W', 6, 1, 6},
          {'W', 3, 1, 9},
          {'R', 6, 6, 3},
          {'R', 3, 3, 0}}},
        {"a read ending exactly at the end continues at the start",
         {{'W', 10, 1, 10}, {'R', 10, 10, 0}, {'W', 5, 1, 5}, {'R', 5, 5, 0}}},
        {"a chunk larger than the whole queue is never taken",
         {{'W', 11, DD_WRITE_NEVER, 0}, {'W', 10, 1, 10}, {'W', 11, DD_WRITE_NEVER, 10}}},
        {"reading more than is stored gives what is there", {{'W', 3, 1, 3}, {'R', 5, 3, 0}}},
        {"seek does nothing", {{'W', 3, 1, 3}, {'S', 0, 0, 3}, {'S', 2, 0, 3}, {'R', 3, 3, 0}}},
        {"reset empties and keeps the memory",
         {{'W', 5, 1, 5}, {'Z', 0, 0, 0}, {'W', 10, 1, 10}, {'R', 10, 10, 0}}},
        {"nothing written or read after release",
         {{'W', 5, 1, 5}, {'L', 0, 0, 0}, {'W', 1, 0, 0}, {'R', 1, 0, 0}}},
        {"zero units", {{'W', 0, 1, 0}, {'R', 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDecodedDataQueue queue;
        ASSERT_EQ(1, queue.Allocate(kUnit, 10));
        EXPECT_EQ(10u, queue.GetCapacityUnits());
        ScriptRunner(queue, false).Run(c.steps);
    }
}

TEST_F(DecodedDataTest, QueueAllocateAndPointers) {
    struct Case {
        const char* name;
        uint32_t unit;
        uint64_t units;
        int result;
    };
    const Case cases[] = {
        {"eight seconds of stereo 16-bit", 4, 8 * 44100, 1},
        {"no unit", 0, 10, 0},
        {"no units", 4, 0, 0},
        {"4 GiB", 1, 4294967296ull, 0},
        {"4 GiB in pairs", 2, 2147483648ull, 0},
        {"a product that wraps", 8, uint64_t(1) << 61, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDecodedDataQueue queue;
        EXPECT_EQ(c.result, queue.Allocate(c.unit, c.units));
        EXPECT_EQ(c.result ? c.units : 0, queue.GetCapacityUnits());
        EXPECT_EQ(0, queue.IsWholeTrack());
    }
    CDecodedDataQueue queue;
    uint32_t frames[4] = {1, 2, 3, 4};
    EXPECT_EQ(0, queue.Write(frames, 1)); // not allocated
    ASSERT_EQ(1, queue.Allocate(kUnit, 4));
    EXPECT_EQ(DD_WRITE_NEVER, queue.Write(nullptr, 1));
    ASSERT_EQ(1, queue.Write(frames, 4));
    EXPECT_EQ(0u, queue.Read(nullptr, 4));
    EXPECT_EQ(4u, queue.GetStoredUnits()); // a read to nowhere loses nothing
    // A new allocation starts empty.
    ASSERT_EQ(1, queue.Allocate(kUnit, 2));
    EXPECT_EQ(0u, queue.GetStoredUnits());
    EXPECT_EQ(2u, queue.GetCapacityUnits());
    EXPECT_EQ(0, queue.Allocate(0, 2));
    EXPECT_EQ(0u, queue.GetCapacityUnits());
}

// A refused writer's room event: set by the first read that takes units or by a reset, once;
// never by a read of an empty queue, and not once forgotten.
TEST_F(DecodedDataTest, QueueRoomEventComesWithRoom) {
    struct Case {
        const char* name;
        std::function<void(CDecodedDataQueue&)> act;
        bool set;
    };
    std::vector<uint8_t> out(4 * kUnit);
    const Case cases[] = {
        {"a read that takes units", [&](CDecodedDataQueue& q) { q.Read(out.data(), 1); }, true},
        {"a reset", [](CDecodedDataQueue& q) { q.Reset(); }, true},
        {"a release", [](CDecodedDataQueue& q) { q.Release(); }, true},
        {"a read into null", [](CDecodedDataQueue& q) { q.Read(nullptr, 1); }, false},
        {"forgotten, then a read",
         [&](CDecodedDataQueue& q) {
             q.SetRoomEvent(nullptr);
             q.Read(out.data(), 1);
         },
         false},
    };
    const std::vector<uint8_t> in(2 * kUnit, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDecodedDataQueue queue;
        ASSERT_EQ(1, queue.Allocate(kUnit, 2));
        ASSERT_EQ(DD_WRITE_TAKEN, queue.Write(in.data(), 2));
        ASSERT_EQ(DD_WRITE_REFUSED, queue.Write(in.data(), 1));
        CEvent room(false, false);
        queue.SetRoomEvent(&room);
        c.act(queue);
        EXPECT_EQ(c.set, room.Lock(0));
        if (c.set) {
            // once only: a later read does not set it again
            queue.Read(out.data(), 1);
            EXPECT_FALSE(room.Lock(0));
        }
        queue.SetRoomEvent(nullptr);
    }
    CDecodedDataQueue empty;
    ASSERT_EQ(1, empty.Allocate(kUnit, 2));
    CEvent room(false, false);
    empty.SetRoomEvent(&room);
    EXPECT_EQ(0u, empty.Read(out.data(), 1));
    EXPECT_FALSE(room.Lock(0)) << "an empty queue's read makes no room";
    empty.SetRoomEvent(nullptr);
}

TEST_F(DecodedDataTest, WholeTrackScripts) {
    ScarcePhysicalMemory();
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"reads what was written, then nothing at the end",
         {{'W', 3, 1, 3}, {'W', 4, 1, 7}, {'R', 5, 5, 7}, {'R', 5, 2, 7}, {'R', 1, 0, 7}}},
        {"seek past the data stops at their end; seek 0 rewinds without loss",
         {{'W', 5, 1, 5},
          {'S', 100, 1, 5},
          {'R', 1, 0, 5},
          {'S', 0, 1, 5},
          {'R', 5, 5, 5},
          {'S', 2, 1, 5},
          {'R', 9, 3, 5}}},
        {"reset refills the same memory",
         {{'W', 5, 1, 5}, {'Z', 0, 0, 0}, {'R', 1, 0, 0}, {'W', 2, 1, 2}, {'R', 4, 2, 2}}},
        {"grows past the size it was given", {{'W', 15, 1, 15}, {'R', 15, 15, 15}}},
        {"nothing after release",
         {{'W', 5, 1, 5}, {'L', 0, 0, 0}, {'W', 1, 0, 0}, {'R', 1, 0, 0}, {'S', 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDecodedDataBuffer buffer;
        ASSERT_EQ(1, buffer.Allocate(kUnit, 10));
        EXPECT_EQ(1, buffer.IsWholeTrack());
        ScriptRunner(buffer, true).Run(c.steps);
    }
}

TEST_F(DecodedDataTest, WholeTrackWriteThatWouldWrapIsRefusedNotTruncated) {
    ScarcePhysicalMemory();
    CDecodedDataBuffer buffer;
    ASSERT_EQ(1, buffer.Allocate(8, 10));
    uint32_t frames[4] = {};
    // 0x20000000 units of 8 bytes is 4 GiB: a 32-bit product would be 0 and report success.
    EXPECT_EQ(DD_WRITE_NEVER, buffer.Write(frames, 0x20000000));
    EXPECT_EQ(DD_WRITE_NEVER, buffer.Write(nullptr, 1));
    EXPECT_EQ(0u, buffer.GetStoredUnits());
    EXPECT_EQ(0u, buffer.GetCapacityUnits());            // nothing was obtained for them
    EXPECT_EQ(0, CDecodedDataBuffer().Write(frames, 1)); // not allocated
    EXPECT_EQ(0, CDecodedDataBuffer().Seek(0));
    // A new allocation starts empty, whatever the old one held.
    ASSERT_EQ(DD_WRITE_TAKEN, buffer.Write(frames, 2));
    ASSERT_EQ(1, buffer.Allocate(4, 10));
    EXPECT_EQ(0u, buffer.GetStoredUnits());
    EXPECT_EQ(0u, buffer.Read(frames, 1));
    EXPECT_EQ(0, buffer.Allocate(0, 10));
    EXPECT_EQ(0, buffer.Write(frames, 1));
}

// Locked pages when the machine allows them, else chunks: told apart by how capacity grows.
TEST_F(DecodedDataTest, WholeTrackMemoryChoice) {
    const SystemInfo system = GetNativeSystemInfo();
    uint32_t frame = 7;

    ScarcePhysicalMemory(); // 512 MiB available: less than the size plus 1 GiB
    CDecodedDataBuffer chunked;
    ASSERT_EQ(1, chunked.Allocate(kUnit, 1000));
    EXPECT_EQ(0u, chunked.GetCapacityUnits());
    ASSERT_EQ(1, chunked.Write(&frame, 1));
    EXPECT_EQ(system.dwAllocationGranularity / kUnit, chunked.GetCapacityUnits());

    CMemoryStatus::UseTexts("MemTotal: 67108864 kB\nMemAvailable: 33554432 kB\n", "",
                            uint64_t(1) << 47);
    if (system.wProcessorArchitecture != PROCESSOR_ARCHITECTURE_AMD64 ||
        !CLockedMemory::MayLock(1000 * kUnit))
        SKIP_WITHOUT_SETUP("locked pages are not to be had here");
    CDecodedDataBuffer locked;
    ASSERT_EQ(1, locked.Allocate(kUnit, 1000));
    ASSERT_EQ(1, locked.Write(&frame, 1));
    EXPECT_EQ(system.dwPageSize / kUnit, locked.GetCapacityUnits());
    uint32_t back = 0;
    ASSERT_EQ(1u, locked.Read(&back, 1));
    EXPECT_EQ(7u, back);
}

TEST_F(DecodedDataTest, StoreForTheBufferingMode) {
    struct Case {
        int mode;
        int wholeTrack;
    };
    const Case cases[] = {{BUFFERING_STREAMING, 0}, {BUFFERING_WHOLE_TRACK, 1}, {3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::shared_ptr<IDecodedData> store = CreateDecodedDataStore(c.mode);
        ASSERT_TRUE(store);
        EXPECT_EQ(c.wholeTrack, store->IsWholeTrack());
        EXPECT_EQ(0u, store->GetCapacityUnits()); // unallocated until a worker allocates it
    }
}

// A frame of the stress tests: its number and the number's complement.
struct Frame {
    uint32_t number;
    uint32_t check;
};

// One writer and one reader at once, as the decode worker and the output feeder run. Both sides
// give up at a deadline or when the other fails, and every check runs on the test's thread, so a
// faulty store fails the test instead of hanging it.
void StressOneWriterOneReader(IDecodedData& store, uint64_t frames) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::atomic<bool> readerDone{false};
    std::atomic<bool> writerDone{false};
    int writerResult = DD_WRITE_TAKEN; // the writer's until it is joined
    uint64_t written = 0;
    std::thread writer([&] {
        std::vector<Frame> chunk(97);
        size_t size = 1;
        while (written < frames && !readerDone.load()) {
            size_t n = std::min<uint64_t>(size, frames - written);
            for (size_t k = 0; k < n; ++k)
                chunk[k] = {static_cast<uint32_t>(written + k),
                            ~static_cast<uint32_t>(written + k)};
            int r;
            while ((r = store.Write(chunk.data(), static_cast<uint32_t>(n))) == DD_WRITE_REFUSED &&
                   !readerDone.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            if (r != DD_WRITE_TAKEN) {
                writerResult = r;
                break;
            }
            written += n;
            size = size % 97 + 1;
        }
        writerDone = true;
    });
    std::vector<Frame> chunk(113);
    uint64_t expected = 0;
    size_t size = 113;
    std::string damage;
    bool timedOut = false;
    while (expected < frames && damage.empty()) {
        const bool writerEnded = writerDone.load();
        uint32_t got = store.Read(chunk.data(), static_cast<uint32_t>(size));
        if (got == 0) {
            // A writer that ended and left nothing more to read will never give the rest.
            if (writerEnded)
                break;
            if (std::chrono::steady_clock::now() >= deadline) {
                timedOut = true;
                break;
            }
            std::this_thread::yield();
        }
        for (uint32_t k = 0; k < got; ++k) {
            if (chunk[k].number != static_cast<uint32_t>(expected) ||
                chunk[k].check != ~static_cast<uint32_t>(expected)) {
                damage = "frame " + std::to_string(expected) + " read as " +
                         std::to_string(chunk[k].number);
                break;
            }
            ++expected;
        }
        size = size == 1 ? 113 : size - 1;
    }
    readerDone = true;
    writer.join();
    EXPECT_EQ(DD_WRITE_TAKEN, writerResult) << "a write refused for good after " << written;
    EXPECT_FALSE(timedOut) << "no progress: " << expected << " read, " << written << " written";
    EXPECT_EQ("", damage);
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(0u, store.Read(chunk.data(), 1));
}

TEST_F(DecodedDataTest, QueueStressWithNumberedFrames) {
    CDecodedDataQueue queue;
    ASSERT_EQ(1, queue.Allocate(sizeof(Frame), 251)); // a prime: the wrap moves every time
    StressOneWriterOneReader(queue, 200000);
    EXPECT_EQ(0u, queue.GetStoredUnits());
}

TEST_F(DecodedDataTest, WholeTrackStressWithNumberedFrames) {
    ScarcePhysicalMemory();
    CDecodedDataBuffer buffer;
    ASSERT_EQ(1, buffer.Allocate(sizeof(Frame), 100000));
    StressOneWriterOneReader(buffer, 100000);
    EXPECT_EQ(100000u, buffer.GetStoredUnits()); // the data stay for a replay
    ASSERT_EQ(1, buffer.Seek(99999));
    Frame last{};
    ASSERT_EQ(1u, buffer.Read(&last, 1));
    EXPECT_EQ(99999u, last.number);
}

} // namespace
