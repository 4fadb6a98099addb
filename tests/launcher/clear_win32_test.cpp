// The clearing of the temporary folder when a file comes back after each
// deletion.
#include "launcher/extract.h"
#include "win32_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Clearing {
    std::string pattern;
    int failures = -1;
};

DWORD WINAPI RunClearing(void* param) {
    Clearing* c = static_cast<Clearing*>(param);
    c->failures = ClearFolder(c->pattern.c_str());
    return 0;
}

} // namespace

// A file whose deletion Windows grants while another handle holds it open
// stays listed until that handle closes: every listing brings it back, and
// under Wine every deletion of it succeeds again. The clearing must still end
// (it runs on a thread of its own so that a clearing that never ends fails
// the test instead of hanging it).
TEST(ClearFolder, FileThatKeepsComingBackEndsTheClearing) {
    std::string dir = vt::FreshFolder(vt::WinPath(VEL_TEST_WORK) + "\\clear\\again");
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(vt::WriteFileBytes(dir + "\\f" + std::to_string(i) + ".old", "old"));
    std::string held = dir + "\\held.dat";
    ASSERT_TRUE(vt::WriteFileBytes(held, "held"));
    HANDLE h = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(DeleteFileA(held.c_str()));
    ASSERT_TRUE(vt::Exists(held)) << "a deleted file still held open is listed";

    Clearing clearing;
    clearing.pattern = dir + "\\*.*";
    HANDLE thread = CreateThread(nullptr, 0, RunClearing, &clearing, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    bool ended = WaitForSingleObject(thread, 30000) == WAIT_OBJECT_0;
    if (!ended)
        TerminateThread(thread, 1);
    CloseHandle(thread);
    ASSERT_TRUE(ended) << "the clearing did not end";
    // The ordinary files go at the first try; only the held file may count as
    // a deletion that failed, and once (Windows refuses it, Wine grants it).
    EXPECT_GE(clearing.failures, 0);
    EXPECT_LE(clearing.failures, 1);
    EXPECT_EQ(vt::ListNames(dir), std::vector<std::string>{"held.dat"});
    CloseHandle(h);
    EXPECT_TRUE(vt::ListNames(dir).empty());
}
