/*
 * Runs the locks, events, file access, path splitting, atomic file replacement and block
 * allocation against the real operating system, using threads, temporary folders and process
 * limits. The definitions of umask and fsync here take the place of the C library's: while
 * recording is on they note the call in one mutex-guarded record, and then they make the real
 * system call. One atomic-write test turns recording on around a single write and reads the record
 * afterwards, so it can tell what was synced, in which order, and what the target file held at
 * that moment.
 */
#include "platform/CriticalSection.h"
#include "platform/Event.h"
#include "platform/FileSystem.h"
#include "platform/Mutex.h"
#include "platform/PlatformFile.h"
#include "platform/SingleLock.h"
#include "platform/VirtualMemory.h"
#include "platform/WinTypes.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::TempDir;

std::string FileText(const std::string& path) {
    auto bytes = testing_support::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Sorted because directory iteration has no promised order and callers compare the whole list.
// Only "." and ".." are left out by the iterator, so a leftover temporary file shows up even if
// its name starts with a dot.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What the atomic write asks of the C library, seen through the library's own names below.
struct SyncRecord {
    std::string path;        // what the synced descriptor names
    std::string watchedText; // the watched file's content at that moment
};
struct Probe {
    std::mutex lock;
    bool recording = false; // guarded by lock, as are the members below
    int umaskCalls = 0;
    std::string watched;
    // Kept in call order, so index 0 is the first sync of a recorded write.
    std::vector<SyncRecord> synced;
} g_probe;

} // namespace

// Goes straight to the kernel, since calling umask by name would land here again. The previous
// mask comes back as the result, just as callers of the library function expect.
extern "C" mode_t umask(mode_t mask) noexcept {
    {
        std::lock_guard<std::mutex> guard(g_probe.lock);
        if (g_probe.recording)
            ++g_probe.umaskCalls;
    }
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

// The record is made before the real sync, so it shows the state at the moment the sync was asked
// for. The lock is held while the watched file is read, so nothing called in that block may reach
// fsync or umask: the mutex is not recursive and the thread would wait for itself.
extern "C" int fsync(int fd) {
    {
        std::lock_guard<std::mutex> guard(g_probe.lock);
        if (g_probe.recording) {
            char target[4096] = {};
            std::string link = "/proc/self/fd/" + std::to_string(fd);
            // readlink adds no terminating zero and returns the length, or -1 on failure, so the
            // string is built from n and a failure gives an empty path.
            ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            g_probe.synced.push_back({std::string(target, n > 0 ? static_cast<size_t>(n) : 0),
                                      FileText(g_probe.watched)});
        }
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

// The first character lands in the lowest byte: 'f' 0x66, 'm' 0x6D, 't' 0x74 and ' ' 0x20 make
// 0x20746D66. Short text is padded with blanks and anything after the fourth character is dropped.
TEST(WinTypes, FourCC) {
    EXPECT_EQ(0x20746D66u, mmioStringToFOURCCW(u"fmt ", 0));
    EXPECT_EQ(MakeFourCC('d', 'a', 't', 'a'), mmioStringToFOURCCW(u"data", 0));
    EXPECT_EQ(MakeFourCC('D', 'A', 'T', 'A'), mmioStringToFOURCCW(u"data", MMIO_TOUPPER));
    EXPECT_EQ(MakeFourCC('i', 'd', ' ', ' '), mmioStringToFOURCCW(u"id", 0));
    EXPECT_EQ(MakeFourCC('a', 'b', 'c', 'd'), mmioStringToFOURCCW(u"abcdef", 0));
}

TEST(Locks, RecursiveAndTimed) {
    CCriticalSection cs;
    {
        CSingleLock a(&cs, true);
        CSingleLock b(&cs, true); // the owner may lock again
        EXPECT_TRUE(a.IsLocked() && b.IsLocked());
    }
    CMutex m;
    CSingleLock held(&m, true);
    // Starts as true so that the false expected below must have been written by the thread.
    std::atomic<bool> gotIt{true};
    std::thread other([&] {
        CSingleLock l(&m);
        gotIt = l.Lock(30);
    });
    // Joining before the unlock keeps the mutex held for the whole 30 ms attempt, so that attempt
    // can only time out.
    other.join();
    EXPECT_FALSE(gotIt.load());
    held.Unlock();
    std::thread again([&] {
        CSingleLock l(&m);
        gotIt = l.Lock(1000);
    });
    again.join();
    EXPECT_TRUE(gotIt.load());
}

// The timed lock counts its owner's holds, refuses unlocks from other threads, and hands a
// protected value from thread to thread in a way ThreadSanitizer can follow.
TEST(Locks, TimedMutexOwnershipAndCounting) {
    CMutex m;
    // Tries the lock from a fresh thread, because the calling thread may be the owner and would
    // simply get another hold. The same thread must unlock again, as only the owner can. The join
    // makes the plain bool readable here.
    auto otherThreadGets = [&m](uint32_t timeoutMs) {
        bool got = false;
        std::thread t([&] {
            got = m.Lock(timeoutMs);
            if (got)
                m.Unlock();
        });
        t.join();
        return got;
    };
    EXPECT_FALSE(m.Unlock()); // nobody holds it
    ASSERT_TRUE(m.Lock(0));
    ASSERT_TRUE(m.Lock(0)); // the owner again, at once
    bool strangerUnlocked = true;
    std::thread stranger([&] { strangerUnlocked = m.Unlock(); });
    stranger.join();
    EXPECT_FALSE(strangerUnlocked);
    EXPECT_FALSE(otherThreadGets(20));
    // Two successful locks need two unlocks: the holds go from 2 to 1 to 0, and a further unlock
    // is refused because nobody owns the mutex any more.
    EXPECT_TRUE(m.Unlock());
    EXPECT_FALSE(otherThreadGets(20)); // one hold is left
    EXPECT_TRUE(m.Unlock());
    EXPECT_FALSE(m.Unlock());
    EXPECT_TRUE(otherThreadGets(0));
    EXPECT_TRUE(otherThreadGets(INFINITE));

    // A waiter with a time limit gets the lock once the holder lets go.
    CEvent holding(false, true);
    CEvent release(false, false);
    std::thread holder([&] {
        CSingleLock l(&m, true);
        holding.SetEvent();
        release.Lock(INFINITE);
    });
    // Waits until the holder has the mutex. Otherwise the waiter could start first and take it
    // while it was still free.
    EXPECT_TRUE(holding.Lock(60000));
    std::thread waiter([&] {
        CSingleLock l(&m);
        EXPECT_TRUE(l.Lock(60000));
    });
    // An event that is set before anyone waits stays signalled, so it does not matter whether the
    // holder has reached its wait yet.
    release.SetEvent();
    holder.join();
    waiter.join();

    int shared = 0; // guarded by m
    auto add = [&] {
        for (int i = 0; i < 2000; ++i) {
            CSingleLock l(&m);
            // A failed ASSERT leaves only this lambda, not the test. The thread then stops adding
            // and the total below comes out short.
            ASSERT_TRUE(l.Lock(60000));
            // The destructors give back the nested hold first and then the outer one. Each round
            // must return both, or the other thread would run into its time limit.
            CSingleLock nested(&m, true);
            ++shared;
        }
    };
    std::thread a(add), b(add);
    a.join();
    b.join();
    EXPECT_EQ(4000, shared);
}

TEST(Locks, Events) {
    // The first argument is the starting state. The second chooses between staying signalled until
    // reset (true) and being used up by one successful wait (false).
    CEvent manual(false, true);
    EXPECT_FALSE(manual.Lock(0));
    manual.SetEvent();
    EXPECT_TRUE(manual.Lock(0));
    EXPECT_TRUE(manual.Lock(0)); // stays signalled
    manual.ResetEvent();
    EXPECT_FALSE(manual.Lock(0));

    CEvent automatic(false, false);
    std::thread t([&] { automatic.SetEvent(); });
    // Passes whether the thread signals before or after this wait begins, since the signal is kept
    // until a wait takes it.
    EXPECT_TRUE(automatic.Lock(5000));
    t.join();
    EXPECT_FALSE(automatic.Lock(0)); // taken by the wait
}

TEST(PlatformFile, ReadsRegularFilesOnly) {
    TempDir dir;
    std::string p = dir.Write("a.bin", std::string_view("0123456789"));
    CPlatformFile f;
    ASSERT_TRUE(f.Open(CString::FromNativePath(p)));
    EXPECT_EQ(10, f.Size());
    char buf[16] = {};
    EXPECT_EQ(4, f.Read(buf, 4));
    EXPECT_EQ(std::string("0123"), std::string(buf, 4));
    EXPECT_EQ(8, f.Seek(8));
    // From offset 8 only 2 of the 10 bytes are left, so a request for exactly 4 fails, where a
    // plain Read may return fewer.
    EXPECT_FALSE(f.ReadExact(buf, 4));
    EXPECT_EQ(-1, f.Seek(-1));

    EXPECT_FALSE(f.Open(CString::FromNativePath(dir.path())));
    std::string fifo = dir.path() + "/pipe.wav";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    EXPECT_FALSE(f.Open(CString::FromNativePath(fifo))); // must not block waiting for a writer
    EXPECT_FALSE(f.Open(CString::FromNativePath(dir.path() + "/missing")));
    // The object was still open on a.bin when these attempts began, so a failed Open also closes
    // the file it had before.
    EXPECT_FALSE(f.IsOpen());

    // A name that is not valid UTF-8 opens through the lossless mapping.
    std::string odd = dir.Write("caf\xe9.wav", std::string_view("x"));
    // The byte 0xe9 would need continuation bytes after it, but '.' follows. This also shows that
    // the object can be opened again after failures.
    ASSERT_TRUE(f.Open(CString::FromNativePath(odd)));
    EXPECT_EQ(1, f.Size());
}

TEST(FileSystem, SplitPath) {
    struct Case {
        const char16_t* path;
        const char16_t* dir;
        const char16_t* name;
        const char16_t* ext;
    };
    // The folder part runs up to and including the last slash, and the extension starts at the
    // last dot of what remains. The dot in "a.b" therefore does not count, "track.tar.gz" gives
    // only ".gz", and ".hidden" is all extension with an empty name.
    const Case cases[] = {
        {u"/music/a.b/track.flac", u"/music/a.b/", u"track", u".flac"},
        {u"/music/a.b/noext", u"/music/a.b/", u"noext", u""},
        {u"track.tar.gz", u"", u"track.tar", u".gz"},
        {u"/music/", u"/music/", u"", u""},
        {u".hidden", u"", u"", u".hidden"},
    };
    for (const auto& c : cases) {
        // The drive starts as "x" so that finding it empty proves SplitPath cleared it.
        CString drive(u"x"), dir, name, ext;
        fs_layer::SplitPath(c.path, &drive, &dir, &name, &ext);
        EXPECT_TRUE(drive.IsEmpty());
        EXPECT_EQ(CString(c.dir), dir) << CString(c.path).ToUtf8();
        EXPECT_EQ(CString(c.name), name) << CString(c.path).ToUtf8();
        EXPECT_EQ(CString(c.ext), ext) << CString(c.path).ToUtf8();
    }
    EXPECT_EQ(u'/', fs_layer::GetModuleFolder().str().back());
    EXPECT_TRUE(fs_layer::IsDirectory(fs_layer::GetModuleFolder()));
}

TEST(FileSystem, AtomicWriteReplacesOrLeavesTheOldFile) {
    TempDir dir;
    std::string p = dir.Write("list.ppl", std::string_view("old"));
    EXPECT_TRUE(fs_layer::WriteFileAtomically(CString::FromNativePath(p), "new content"));
    EXPECT_EQ("new content", FileText(p));
    // A folder that cannot be written: the save fails and reports it.
    EXPECT_FALSE(fs_layer::WriteFileAtomically(
        CString::FromNativePath(dir.path() + "/no/such/folder/x.ppl"), "x"));

    // A write that fails part-way through leaves the file it was to replace as it was, and no
    // temporary file beside it. The file-size limit stops the write even for root.
    struct rlimit saved {};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old soft value can be
    // restored without privileges. The text written below has 12 bytes and cannot fit into 4.
    small.rlim_cur = 4;
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write that
    // crosses the limit returns an error instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    // The result is kept and checked only after the limit and the handler are back, because the
    // limit applies to every file this process writes, including a test log.
    bool written = fs_layer::WriteFileAtomically(CString::FromNativePath(p), "far too long");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ("new content", FileText(p));
    EXPECT_EQ(std::vector<std::string>{"list.ppl"}, FolderEntries(dir.path()));
}

// A new file gets 0666 less the umask bits, for example 0666 with 027 gives 0640. A replaced file
// keeps the mode it had, even where the umask would remove bits, as with 0604 under 077.
TEST(FileSystem, AtomicWriteKeepsTheUmaskAndSyncsFileThenFolder) {
    struct Case {
        const char* name;
        int oldMode; // -1: no file yet
        mode_t mask;
        mode_t expected;
    } const cases[] = {
        {"new file, umask 022", -1, 022, 0644},
        {"new file, umask 027", -1, 027, 0640},
        {"new file, umask 077", -1, 077, 0600},
        {"replaced file keeps 0604 under umask 077", 0604, 077, 0604},
        {"replaced file keeps 0660 under umask 022", 0660, 022, 0660},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string p = dir.path() + "/config.ini";
        // The links in /proc/self/fd hold resolved paths, so the folder is resolved too. Otherwise
        // a symbolic link in the temporary path would break the comparisons below.
        const std::string real = std::filesystem::canonical(dir.path()).string();
        if (c.oldMode >= 0) {
            dir.Write("config.ini", std::string_view("old"));
            // chmod is not filtered by the umask, so the old mode is exact whatever mask the test
            // process started with.
            ASSERT_EQ(0, ::chmod(p.c_str(), static_cast<mode_t>(c.oldMode)));
        }
        // Made as a direct system call so that the test's own change does not pass through the
        // counting umask above.
        const mode_t before = static_cast<mode_t>(::syscall(SYS_umask, c.mask));
        {
            // This guard must end before the write, because fsync takes the same mutex during it.
            std::lock_guard<std::mutex> guard(g_probe.lock);
            g_probe.umaskCalls = 0;
            g_probe.synced.clear();
            g_probe.watched = p;
            g_probe.recording = true;
        }
        EXPECT_TRUE(fs_layer::WriteFileAtomically(CString::FromNativePath(p), "fresh"));
        // Held to the end of the round, so nothing below may call umask or fsync. It is destroyed
        // before dir, which leaves the mutex free when the folder is cleaned up.
        std::lock_guard<std::mutex> guard(g_probe.lock);
        // Recording is stopped and the mask put back before the next ASSERT, which could leave the
        // test and pass the changed mask on to later tests.
        g_probe.recording = false;
        ::syscall(SYS_umask, before);
        EXPECT_EQ(0, g_probe.umaskCalls); // the umask is the whole process's: never set it
        struct stat st {};
        ASSERT_EQ(0, ::stat(p.c_str(), &st));
        EXPECT_EQ(c.expected, st.st_mode & 07777);
        EXPECT_EQ("fresh", FileText(p));
        // First the temporary file while the old content is still in place, then the folder
        // once the new name is in it.
        ASSERT_EQ(2u, g_probe.synced.size());
        // Comparing one character more than the folder name includes the slash, so the temporary
        // file must lie inside the target's own folder. A rename is atomic only within one file
        // system.
        EXPECT_EQ(real + "/", g_probe.synced[0].path.substr(0, real.size() + 1));
        EXPECT_NE(real + "/config.ini", g_probe.synced[0].path);
        EXPECT_NE("fresh", g_probe.synced[0].watchedText);
        EXPECT_EQ(real, g_probe.synced[1].path);
        EXPECT_EQ("fresh", g_probe.synced[1].watchedText);
        EXPECT_EQ(std::vector<std::string>{"config.ini"}, FolderEntries(dir.path()));
    }
}

TEST(VirtualMemory, Blocks) {
    EXPECT_EQ(nullptr, vmem::AllocBlock(0));
    EXPECT_FALSE(vmem::FreeBlock(nullptr));
    // A fresh block reads as zero up to its last byte, here index 1048575 of 1 MiB. A size of zero
    // gives null, and freeing null reports false.
    auto* p = static_cast<uint8_t*>(vmem::AllocBlock(1 << 20));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0, p[(1 << 20) - 1]);
    EXPECT_TRUE(vmem::FreeBlock(p));
    EXPECT_EQ(65536u, vmem::kAllocationGranularity);
}

} // namespace
