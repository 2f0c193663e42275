// Every file the program reads by name opens without blocking and only as a regular file: a
// FIFO where a settings file or a system attribute should be gives an error, not a hang.
#include "platform/MemoryStatus.h"
#include "platform/PlatformFile.h"
#include "platform/ProfileFile.h"
#include "platform/RegularFile.h"
#include "support/FifoRead.h"
#include "support/TestFiles.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testing_support::ReturnsBesideFifo;
using testing_support::TempDir;

// Returning and refusing are checked apart: a reader may come back from the FIFO and still have
// wrongly accepted it.
TEST(ReadByName, AFifoAtEachPathIsRefusedWithoutBlocking) {
    struct Case {
        const char* name;
        const char* file;
        // Reads the FIFO at path; true when the reader refused it.
        std::function<bool(const std::string& path)> refused;
    };
    const Case cases[] = {
        {"settings file", "config.ini",
         [](const std::string& path) {
             CProfileFile profile;
             return profile.ReadFile(CString::FromNativePath(path)) ==
                    CProfileFile::ReadResult::Failed;
         }},
        {"a file opened for reading", "list.ppl",
         [](const std::string& path) {
             CPlatformFile file;
             return !file.Open(CString::FromNativePath(path));
         }},
        {"the memory figures", "meminfo",
         [](const std::string& path) {
             // Both sources point at the FIFO. The setting is static, so the result is stored and
             // the system files are put back before returning, or later tests would read from
             // here.
             CMemoryStatus::UseFiles(path, path, 1u << 30);
             MemoryStatus status;
             const bool read = CMemoryStatus::Query(status);
             CMemoryStatus::UseSystem();
             return !read;
         }},
        {"the whole-file reader", "any",
         [](const std::string& path) {
             // Filled beforehand to show that a refusal clears the output instead of leaving old
             // content.
             std::string bytes = "left over";
             return ReadRegularFile(path.c_str(), 100, &bytes) == RegularFileRead::NotRegular &&
                    bytes.empty();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.path() + "/" + c.file;
        bool refused = false;
        ASSERT_TRUE(ReturnsBesideFifo(path, [&] { refused = c.refused(path); }));
        EXPECT_TRUE(refused);
    }
}

// The limit is inclusive: three bytes with limit 3 are read, while limit 2 gives TooLarge and no
// bytes at all, not the first two.
TEST(ReadByName, WholeFileResults) {
    TempDir dir;
    const std::string small = dir.Write("small", std::string_view("abc"));
    // Longer than the 65537 limit used below, so the excess shows up even when the reader works in
    // pieces.
    const std::string big = dir.Write("big", std::string(70000, 'x'));
    struct Case {
        const char* name;
        std::string path;
        size_t limit;
        RegularFileRead result;
        size_t bytes;
    };
    // A file under /proc reports size 0 but has content, so the reader has to read to the end and
    // not trust the reported size. Its length is not known here, and the 0 in that row stands for
    // "some bytes".
    const Case cases[] = {
        {"small file", small, 100, RegularFileRead::Read, 3},
        {"exactly at the limit", small, 3, RegularFileRead::Read, 3},
        {"past the limit", small, 2, RegularFileRead::TooLarge, 0},
        {"past the limit after one read", big, 65537, RegularFileRead::TooLarge, 0},
        {"missing", dir.path() + "/none", 100, RegularFileRead::Missing, 0},
        {"missing folder", dir.path() + "/none/x", 100, RegularFileRead::Missing, 0},
        {"folder", dir.path(), 100, RegularFileRead::NotRegular, 0},
        {"system file of size 0", "/proc/self/status", 1u << 20, RegularFileRead::Read, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = "left over";
        EXPECT_EQ(c.result, ReadRegularFile(c.path.c_str(), c.limit, &bytes));
        // A count of 0 has two meanings: a failed read must leave the output empty, a successful
        // one must have filled it.
        if (c.bytes)
            EXPECT_EQ(c.bytes, bytes.size());
        else if (c.result != RegularFileRead::Read)
            EXPECT_TRUE(bytes.empty());
        else
            EXPECT_FALSE(bytes.empty());
    }
}
