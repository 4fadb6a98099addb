// The folder walk and the file handle on a real file system (Wine).
#include "support/files.h"
#include "support/info_time.h"
#include "win32_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each caller gets its own emptied folder under the work root.
std::string Work(const char* name) {
    return vt::FreshFolder(vt::WinPath(VEL_TEST_WORK) + "\\files\\" + name);
}

// stopAfter of -1 means the callback never asks the walk to stop.
struct Collected {
    std::vector<std::string> paths;
    int stopAfter = -1;
};

// Returns nonzero to go on and 0 to stop. With stopAfter 1, the first call records a path, finds
// size 1 not below 1, and returns 0, so ListFolder passes exactly one path.
int Collect(void* object, const char* fullPath, int32_t userValue) {
    Collected* c = static_cast<Collected*>(object);
    EXPECT_EQ(userValue, 7);
    c->paths.push_back(fullPath);
    return c->stopAfter < 0 || static_cast<int>(c->paths.size()) < c->stopAfter;
}

} // namespace

TEST(ListFolder, FilesPassedFoldersCountedDotNamesLeftOut) {
    std::string dir = Work("walk");
    ASSERT_TRUE(vt::WriteFileBytes(dir + "\\a.txt", "a"));
    ASSERT_TRUE(vt::WriteFileBytes(dir + "\\.hidden", "h"));
    ASSERT_TRUE(CreateDirectoryA((dir + "\\sub").c_str(), nullptr));
    ASSERT_TRUE(vt::WriteFileBytes(dir + "\\sub\\inner.txt", "i"));
    Collected c;
    std::string pattern = dir + "\\*.*";
    EXPECT_EQ(ListFolder(pattern.c_str(), &c, Collect, 7), 2);
    ASSERT_EQ(c.paths.size(), 1u);
    EXPECT_EQ(c.paths[0], dir + "\\a.txt");
}

// A stop flag that is already nonzero before the walk means no callback runs and the count is 0.
// With the flag at 0, all five files pass.
TEST(ListFolder, StopsOnCallbackAndStopFlag) {
    std::string dir = Work("stop");
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(vt::WriteFileBytes(dir + "\\f" + std::to_string(i), "x"));
    std::string pattern = dir + "\\*.*";
    Collected first;
    first.stopAfter = 1;
    EXPECT_EQ(ListFolder(pattern.c_str(), &first, Collect, 7), 1);
    EXPECT_EQ(first.paths.size(), 1u);

    Collected none;
    int stop = 1;
    EXPECT_EQ(ListFolder(pattern.c_str(), &none, Collect, 7, &stop), 0);
    EXPECT_TRUE(none.paths.empty());

    Collected all;
    stop = 0;
    EXPECT_EQ(ListFolder(pattern.c_str(), &all, Collect, 7, &stop), 5);
    EXPECT_EQ(all.paths.size(), 5u);
}

// A pattern matching nothing and a pattern inside a missing folder both return 0 without calling
// back.
TEST(ListFolder, NothingMatches) {
    std::string dir = Work("empty");
    Collected c;
    std::string pattern = dir + "\\*.none";
    EXPECT_EQ(ListFolder(pattern.c_str(), &c, Collect, 7), 0);
    std::string missing = dir + "\\missing\\*.*";
    EXPECT_EQ(ListFolder(missing.c_str(), &c, Collect, 7), 0);
    EXPECT_TRUE(c.paths.empty());
}

// The name of 84 characters arrives whole inside the full path, and that path names a real file.
TEST(ListFolder, LongNamesPassWhole) {
    std::string dir = Work("long");
    std::string name = std::string(80, 'n') + ".txt";
    ASSERT_TRUE(vt::WriteFileBytes(dir + "\\" + name, "x"));
    Collected c;
    std::string pattern = dir + "\\*.*";
    EXPECT_EQ(ListFolder(pattern.c_str(), &c, Collect, 7), 1);
    ASSERT_EQ(c.paths.size(), 1u);
    EXPECT_EQ(c.paths[0], dir + "\\" + name);
    EXPECT_TRUE(vt::Exists(c.paths[0]));
}

// A length of -1 writes up to the terminator, and a closed file writes nothing and returns 0.
// bytesWritten counts what has been written, and a second Close is harmless.
TEST(H_FILE, WriteTextAndBytes) {
    std::string dir = Work("write");
    std::string path = dir + "\\out.bin";
    H_FILE file;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Write("abc", -1), 0u); // closed: nothing
    ASSERT_NE(file.Open(path.c_str(), CREATE_ALWAYS, GENERIC_READ | GENERIC_WRITE), 0);
    EXPECT_STREQ(file.name, path.c_str());
    EXPECT_EQ(file.Write("text", -1), 4u);
    EXPECT_EQ(file.bytesWritten, 4u);
    EXPECT_EQ(file.Write("\0\1\2", 3), 3u);
    file.Close();
    file.Close(); // a second close does nothing
    std::string bytes;
    ASSERT_TRUE(vt::ReadFileBytes(path, &bytes));
    EXPECT_EQ(bytes, std::string("text\0\1\2", 7));
}

// While holder keeps the file open, a second Open fails and records ERROR_SHARING_VIOLATION in
// lastError. A path through missing folders records ERROR_PATH_NOT_FOUND instead.
TEST(H_FILE, OpenFailureKeepsErrorCode) {
    std::string dir = Work("refused");
    std::string path = dir + "\\held.bin";
    H_FILE holder;
    ASSERT_NE(holder.Open(path.c_str(), CREATE_ALWAYS, GENERIC_READ | GENERIC_WRITE), 0);
    H_FILE second;
    EXPECT_EQ(second.Open(path.c_str(), CREATE_ALWAYS, GENERIC_READ | GENERIC_WRITE), 0);
    EXPECT_EQ(second.lastError, static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
    H_FILE missing;
    std::string inMissing = dir + "\\no\\such\\x.bin";
    EXPECT_EQ(missing.Open(inMissing.c_str(), CREATE_ALWAYS, GENERIC_WRITE), 0);
    EXPECT_EQ(missing.lastError, static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
}

// SetTimeFromInfo reads DWCH as the high half and DWCL as the low half of the file time. A key on
// the first line is not seen. DWCH alone sets the time with a low half of 0, while DWCL alone sets
// nothing. Digits stop at the first non-digit, as the trailing x shows.
TEST(H_FILE, SetsTheTimeAnInfoTextHolds) {
    std::string dir = Work("time");
    struct Case {
        const char* info;
        int length; // 0: up to the terminator
        bool set;
        uint64_t time;
    } cases[] = {
        {"VEL\r\nDWCL=3000000000\r\nDWCH=30000000", 0, true, (uint64_t(30000000) << 32) | 3000000000u},
        {"VEL\r\nDWCH=30000000", 0, true, uint64_t(30000000) << 32},
        {"DWCL=5\r\nDWCH=30000000x", 0, true, uint64_t(30000000) << 32}, // DWCL on line 1 is not seen
        {"DWCL=5", 0, false, 0},
        {"VEL\r\nNAME=x", 0, false, 0},
        // Only the first length bytes are searched: DWCL lies behind 19.
        {"VEL\r\nDWCH=30000000\r\nDWCL=5", 19, true, uint64_t(30000000) << 32},
        {"VEL\r\nDWCH=30000000\r\nDWCL=5", 0, true, (uint64_t(30000000) << 32) | 5},
        {"VEL\r\nDWCH=30000000\r\nDWCL=5", 3, false, 0},
    };
    int k = 0;
    for (const Case& c : cases) {
        std::string path = dir + "\\t" + std::to_string(k++);
        // The time before writing lets a case that sets nothing be checked as "about now".
        uint64_t before = vt::NowFileTime();
        {
            H_FILE file;
            ASSERT_NE(file.Open(path.c_str(), CREATE_ALWAYS, GENERIC_READ | GENERIC_WRITE), 0);
            file.Write("x", 1);
            file.SetTimeFromInfo(c.info, c.length);
        }
        // The file was closed on leaving the block above, before its time is read back.
        uint64_t got = vt::LastWriteTime(path);
        // When no time is set, 20000000 units of 100 ns allow two seconds of slack against the
        // time taken before the write.
        if (c.set)
            EXPECT_EQ(got, c.time) << c.info;
        else
            EXPECT_GE(got + 20000000, before) << c.info; // kept the time of writing
    }
}
