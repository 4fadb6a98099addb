// The static objects of the framework: made before the entry in a fixed order,
// destroyed at exit in reverse order, each at most once. The exit is watched
// from a child run of this program.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/appli_msg.h"
#include "framework/main_win32.h"
#include "framework/palette_win32.h"
#include "framework/startup.h"
#include "child_win32.h"

namespace {

// Attached to the bitmap group by a child run: says, when the group's exit
// destruction deletes it, which other static objects are already gone.
class ExitProbe : public OBJET {
  public:
    explicit ExitProbe(OBJET* parent) : OBJET(parent, 0) {}
    ~ExitProbe() override {
        std::printf("probe log=%s zone=%s\n", LogReceiver() ? "alive" : "gone", MemoryZone() ? "alive" : "gone");
        std::fflush(stdout);
    }
};

std::string RunChild(const char* role, DWORD* exitCode) {
    Child child;
    if (!StartChild(role, &child))
        return "cannot start";
    return FinishChild(&child, 60000, exitCode);
}

TEST(StartupTest, StaticObjectsAreMadeInOrder) {
    std::vector<int32_t> expected = {kStepBitmapGroup, kStepMemZone, kStepLogReceiver};
    for (int item = 1; item <= PALETTE::kItemCount; ++item)
        expected.push_back(item);
    EXPECT_EQ(std::vector<int32_t>(StartupSteps, StartupSteps + StartupStepCount), expected);
}

TEST(StartupTest, TheStaticObjects) {
    ASSERT_NE(BitmapGroup(), nullptr);
    EXPECT_STREQ(BitmapGroup()->name, "Groupe des BMPs");
    EXPECT_EQ(BitmapGroup()->parent, nullptr);
    EXPECT_EQ(BitmapGroup()->Close(), 1); // static: stays
    EXPECT_NE(BitmapGroup(), nullptr);
    ASSERT_NE(MemoryZone(), nullptr);
    ASSERT_NE(LogReceiver(), nullptr);
    EXPECT_STREQ(LogReceiver()->name, "VelPassLogMess");
    EXPECT_EQ(LogReceiver()->number, RegisterWindowMessageA("VelPassLogMess"));
    EXPECT_EQ(APPLI_MSG::Tail, LogReceiver()); // the first handler of the process
}

TEST(StartupTest, DrawingObjectsFromTheSystemColours) {
    EXPECT_EQ(PALETTE::FaceColour, GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(PALETTE::TextColour, GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(PALETTE::BackColour, PALETTE::FaceColour);
    struct Brush {
        HBRUSH handle;
        COLORREF colour;
    };
    const Brush brushes[] = {
        {PALETTE::DialogBrush, GetSysColor(COLOR_BTNFACE)},
        {PALETTE::ShadowBrush, GetSysColor(COLOR_BTNSHADOW)},
        {PALETTE::HighlightBrush, GetSysColor(COLOR_BTNHIGHLIGHT)},
        {PALETTE::RedBrush, RGB(255, 0, 0)},
        {PALETTE::BlueBrush, RGB(0, 0, 255)},
        {PALETTE::GreenBrush, RGB(0, 255, 0)},
        {PALETTE::BackBrush, PALETTE::FaceColour},
        {PALETTE::BlackBrush, RGB(0, 0, 0)},
    };
    for (const Brush& b : brushes) {
        LOGBRUSH info = {};
        ASSERT_EQ(GetObjectA(b.handle, sizeof info, &info), static_cast<int>(sizeof info));
        EXPECT_EQ(info.lbStyle, static_cast<UINT>(BS_SOLID));
        EXPECT_EQ(info.lbColor, b.colour);
    }
    struct Pen {
        HPEN handle;
        int width;
        COLORREF colour;
    };
    const Pen pens[] = {
        {PALETTE::BackPen, 1, PALETTE::FaceColour},
        {PALETTE::ShadowPen1, 1, GetSysColor(COLOR_BTNSHADOW)},
        {PALETTE::ShadowPen2, 2, GetSysColor(COLOR_BTNSHADOW)},
        {PALETTE::FacePen1, 1, GetSysColor(COLOR_BTNFACE)},
        {PALETTE::FacePen2, 2, GetSysColor(COLOR_BTNFACE)},
        {PALETTE::HighlightPen1, 1, GetSysColor(COLOR_BTNHIGHLIGHT)},
        {PALETTE::HighlightPen2, 2, GetSysColor(COLOR_BTNHIGHLIGHT)},
        {PALETTE::WhitePen, 1, RGB(255, 255, 255)},
        {PALETTE::BlackPen1, 1, RGB(0, 0, 0)},
        {PALETTE::BlackPen0, 0, RGB(0, 0, 0)},
    };
    for (const Pen& p : pens) {
        LOGPEN info = {};
        ASSERT_EQ(GetObjectA(p.handle, sizeof info, &info), static_cast<int>(sizeof info));
        EXPECT_EQ(info.lopnStyle, static_cast<UINT>(PS_SOLID));
        EXPECT_EQ(info.lopnWidth.x, p.width);
        EXPECT_EQ(info.lopnColor, p.colour);
    }
    EXPECT_NE(PALETTE::MainIcon, nullptr);
    EXPECT_NE(PALETTE::ChildIcon, nullptr);
    EXPECT_NE(PALETTE::ArrowCursor, nullptr);
}

TEST(StartupTest, ExitDestroysInReverseOrderOnce) {
    struct Case {
        const char* role;
        std::string expected;
    };
    const Case cases[] = {
        // At a normal exit the group goes last, after the log receiver and the
        // memory zone, and only once.
        {"--exit-probe", "probe log=gone zone=gone\n"},
        // Run by hand twice before the exit: the first run deletes the probe,
        // the second and the one at exit do nothing.
        {"--exit-twice", "probe log=alive zone=alive\nback\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.role);
        DWORD code = 99;
        EXPECT_EQ(RunChild(test.role, &code), test.expected);
        EXPECT_EQ(code, 0u);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--exit-probe") == 0) {
        new ExitProbe(BitmapGroup());
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--exit-twice") == 0) {
        new ExitProbe(BitmapGroup());
        ExitBitmapGroup();
        ExitBitmapGroup();
        std::printf("back\n");
        std::fflush(stdout);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
