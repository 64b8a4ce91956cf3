// AppWindow on a real window: names, the message table (sent and posted
// messages), closing, the hidden pointer, Alt alone, hover messages, and the
// main window handle.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <atomic>
#include <thread>

#include "test_window.h"

// The window system's session-bus library keeps a read buffer that it frees
// only at its own shut-down, which the SDL backend's clean-up does not call.
// The sanitizer runtime looks the hook up by name, so it must stay visible.
#ifndef _WIN32
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
#endif

namespace {

using keel::os::SendWindowMessage;
using keel::os::PostWindowMessage;
using keel_test::PackPoint;
using keel_test::TestWindow;
namespace wm = keel::wm;

TEST(AppWindowTest, CreateRefusesNamesThatDoNotFit) {
    TestWindow w;
    EXPECT_FALSE(w.Create(0, nullptr, 0));
    EXPECT_FALSE(w.Create(0, std::string(keel::APP_WINDOW_NAME_MAX + 1, 'n').c_str(), 0));
    EXPECT_EQ(0u, keel::AppWindow::GetMainWindowHandle());
}

TEST(AppWindowTest, CreateSetsTitleAndClassName) {
    KEEL_REQUIRE_WINDOW_SYSTEM();
    std::string longest(keel::APP_WINDOW_NAME_MAX, 'n');
    TestWindow w;
    ASSERT_TRUE(w.Create(0, longest.c_str(), 7));
    EXPECT_STREQ(longest.c_str(), w.Title());
    EXPECT_EQ(longest.size() + keel::APP_WINDOW_CLASS_SUFFIX_LENGTH, strlen(w.ClassName()));
    EXPECT_EQ(0, strncmp(w.ClassName(), longest.c_str(), longest.size()));
    EXPECT_NE(0u, w.Handle());
    EXPECT_EQ(w.Handle(), keel::AppWindow::GetMainWindowHandle());
}

TEST(AppWindowTest, ClassCanBeRegisteredAgainAfterTheWindowIsGone) {
    KEEL_REQUIRE_WINDOW_SYSTEM();
    {
        TestWindow first;
        ASSERT_TRUE(first.Open("keel reused name"));
    }
    EXPECT_EQ(0u, keel::AppWindow::GetMainWindowHandle());
    TestWindow second;
    EXPECT_TRUE(second.Open("keel reused name"));
}

TEST(AppWindowTest, RunWithoutWindowFails) {
    TestWindow w;
    EXPECT_EQ(-1, w.Run());
}

// Which messages reach the handler and what the window procedure returns.
struct TableCase {
    const char* what;
    uint32_t message;
    uintptr_t wParam;
    int32_t handlerResult;
    bool reachesHandler;
    bool checkResult;
    intptr_t procedureResult;
};

const TableCase kTable[] = {
    {"WM_PAINT is default processing only", wm::PAINT, 0, 1, false, false, 0},
    {"WM_TIMER is default processing only", wm::TIMER, 1, 1, false, false, 0},
    {"an unknown message is default processing only", wm::USER + 5, 0, 1, false, false, 0},
    {"the keyboard never opens the system menu", wm::SYSCOMMAND, wm::SC_KEY_MENU, 1, false, true,
     0},
    {"the low bits of SC_KEYMENU do not matter", wm::SYSCOMMAND, wm::SC_KEY_MENU | 0x0D, 1, false,
     true, 0},
    {"a key goes to the handler", wm::KEYDOWN, 'A', 1, true, true, 0},
    {"a handled input-method notice is swallowed", wm::IME_NOTIFY, 0x0F, 1, true, true, 0},
    {"WM_IME_CHAR returns the handler's result", wm::IME_CHAR, 0x4E2D, 7, true, true, 7},
    {"WM_SETCURSOR returns 1", wm::SETCURSOR, 0, 0, true, true, 1},
    {"WM_SETFOCUS goes to the handler", wm::SETFOCUS, 0, 1, true, false, 0},
    {"WM_SIZING goes to the handler", wm::SIZING, 0, 1, true, false, 0},
};

TEST(AppWindowTest, MessageTableDecidesWhatReachesTheHandler) {
    KEEL_REQUIRE_WINDOW_SYSTEM();
    TestWindow w;
    ASSERT_TRUE(w.Open());
    for (const TableCase& c : kTable) {
        SCOPED_TRACE(c.what);
        w.seen.clear();
        w.result = c.handlerResult;
        intptr_t lParam =
            c.message == wm::SETCURSOR ? PackPoint(wm::HT_CAPTION, wm::MOUSEMOVE) : 0;
        uintptr_t wParam = c.message == wm::SETCURSOR ? w.Handle() : c.wParam;
        intptr_t r = SendWindowMessage(w.Handle(), c.message, wParam, lParam);
        EXPECT_EQ(c.reachesHandler ? 1 : 0, w.Count(c.message));
        if (c.checkResult) {
            EXPECT_EQ(c.procedureResult, r);
        }
    }
}

TEST(AppWindowTest, TableKeepsActivationPlacementAndMouseState) {
    KEEL_REQUIRE_WINDOW_SYSTEM();
    TestWindow w;
    ASSERT_TRUE(w.Open());
    SendWindowMessage(w.Handle(), wm::ACTIVATEAPP, 0, 0);
    EXPECT_EQ(0, w.Active());
    SendWindowMessage(w.Handle(), wm::ACTIVATEAPP, 1, 0);
    EXPECT_EQ(1, w.Active());

    w.seen.clear();
    SendWindowMessage(w.Handle(), wm::SIZE, wm::SIZE_MINIMIZED, 0);
    EXPECT_NE(0u, w.MinimizedSince());
    SendWindowMessage(w.Handle(), wm::SIZE, 0, PackPoint(240, 180));
    EXPECT_EQ(0u, w.MinimizedSince());
    EXPECT_EQ(2, w.Count(wm::SIZE));

    SendWindowMessage(w.Handle(), wm::MOUSEMOVE, 0x0001, PackPoint(12, 34));
    EXPECT_EQ(1u, w.HoverState());
    EXPECT_EQ(0x0001, w.LastMouseWParam());
    EXPECT_EQ(PackPoint(12, 34), w.LastMouseLParam());
}

TEST(AppWindowTest, KeptCloseLeavesTheWindowAcceptedCloseEndsRun) {
    KEEL_REQUIRE_WINDOW_SYSTEM();
    TestWindow w;
    ASSERT_TRUE(w.Open());
    w.closeResult = 1;
    int refusals = 0;
    w.idle = [&refusals](TestWindow& t) {
        if (t.Count(wm::CLOSE) == 3) {
            refusals = 3;
            EXPECT_TRUE(keel::os::IsAppWindow(t.Handle()));
            t.closeResult = 0;
        }
        return 0;  // every pass asks to end, through WM_CLOSE
    };
    keel::WindowHandle handle = w.Handle();
    EXPECT_EQ(0, w.Run());
    EXPECT_FALSE(w.timedOut);
    EXPECT_EQ(3, refusals);
    EXPECT_EQ(4, w.Count(wm::CLOSE));
    EXPECT_EQ(0, w.Count(wm::DESTROY));  // WM_DESTROY never reaches the handler
    EXPECT_FALSE(keel::os::IsAppWindow(handle));
    EXPECT_EQ(0u, w.Handle());
    EXPECT_EQ(0u, keel::AppWindow::GetMainWindowHandle());
}

TEST(AppWindowTest, PostedPaintAndTimerNeverReachTheHandler) {
    KEEL_REQUIRE_WINDOW_SYSTEM();
    TestWindow w;
    ASSERT_TRUE(w.Open());
    ASSERT_TRUE(PostWindowMessage(w.Handle(), wm::PAINT, 0, 0));
    ASSERT_TRUE(PostWindowMessage(w.Handle(), wm::TIMER, 1, 0));
    ASSERT_TRUE(PostWindowMessage(w.Handle(), wm::KEYUP, 'Q', static_cast<intptr_t>(0xC0000001u)));
    w.RunUntil([](TestWindow& t) { return t.Count(wm::KEYUP) > 0; });
    EXPECT_FALSE(w.timedOut);
    EXPECT_EQ(0, w.Count(wm::PAINT));
    EXPECT_EQ(0, w.Count(wm::TIMER));
}

// WM_SETCURSOR, step by step on one window: the library hides the pointer
// over the client area only while the program asks for it and the
// application is active; a pointer the host set is never replaced; default
// processing runs over the frame and to show again a pointer the library hid.
enum PointerShape { KEEP, NONE, ARROW, CROSS };

struct PointerStep {
    const char* what;
    int32_t visible;
    uintptr_t active;
    uint32_t hitTest;
    PointerShape before;  // what the host set before the message (KEEP: nothing)
    int32_t handlerResult;
    bool reachesHandler;
    PointerShape after;  // NONE: hidden
};

const PointerStep kPointerSteps[] = {
    {"the host's pointer over the client area stays", 1, 1, wm::HT_CLIENT, CROSS, 0, true, CROSS},
    {"hidden over the client area while active", 0, 1, wm::HT_CLIENT, CROSS, 0, false, NONE},
    {"shown again once hiding ends", 1, 1, wm::HT_CLIENT, KEEP, 0, true, ARROW},
    {"after that the host's pointer stays again", 1, 1, wm::HT_CLIENT, CROSS, 0, true, CROSS},
    {"hidden again", 0, 1, wm::HT_CLIENT, KEEP, 0, false, NONE},
    {"not hidden while the application is inactive", 0, 0, wm::HT_CLIENT, KEEP, 0, true, ARROW},
    {"a handler that returns 1 keeps even no pointer", 1, 1, wm::HT_CLIENT, NONE, 1, true, NONE},
    {"over the frame default processing sets the frame's", 1, 1, wm::HT_CAPTION, CROSS, 0, true, ARROW},
    {"over the frame a handler returning 1 keeps its own", 1, 1, wm::HT_CAPTION, CROSS, 1, true, CROSS},
    {"never hidden over the frame", 0, 1, wm::HT_CAPTION, CROSS, 1, true, CROSS},
};

uintptr_t PointerOf(PointerShape shape) {
    return shape == ARROW ? keel::os::ArrowPointer() : shape == CROSS ? keel::os::CrossPointer() : 0;
}

TEST(AppWindowTest, SetCursorKeepsTheHostsPointerAndUndoesOnlyTheLibrarysHiding) {
    KEEL_REQUIRE_WINDOW_SYSTEM();
    ASSERT_NE(keel::os::CrossPointer(), keel::os::ArrowPointer());
    TestWindow w;
    ASSERT_TRUE(w.Open());
    for (const PointerStep& c : kPointerSteps) {
        SCOPED_TRACE(c.what);
        w.seen.clear();
        w.result = c.handlerResult;
        w.SetCursorVisible(c.visible);
        SendWindowMessage(w.Handle(), wm::ACTIVATEAPP, c.active, 0);
        if (c.before != KEEP) keel::os::SetPointer(PointerOf(c.before));
        intptr_t r = SendWindowMessage(w.Handle(), wm::SETCURSOR, w.Handle(),
                                       PackPoint(static_cast<int32_t>(c.hitTest), wm::MOUSEMOVE));
        EXPECT_EQ(1, r);
        EXPECT_EQ(c.reachesHandler ? 1 : 0, w.Count(wm::SETCURSOR));
        EXPECT_EQ(PointerOf(c.after), keel::os::CurrentPointer());
    }
    keel::os::SetPointer(keel::os::ArrowPointer());
}

// The default OnIdle waits for messages without holding up the hover check:
// with nothing arriving, the hover message still comes soon after its delay,
// and the loop does not spin meanwhile.
TEST(AppWindowTest, DefaultIdleLetsHoverMessagesComeWithoutSpinning) {
    KEEL_REQUIRE_WINDOW_SYSTEM();
    TestWindow w;
    ASSERT_TRUE(w.Open());
    w.Pump(300);  // the window system's own messages of a new window
    w.SetHoverDelay(150);
    w.idle = [](TestWindow& t) -> int32_t {
        if (t.Count(wm::MOUSEHOVER) > 0) return 0;
        return t.keel::AppWindow::OnIdle();
    };
    std::atomic<bool> done{false};
#ifdef _WIN32
    // Should the wait block until the next message, one comes after 3 s, so
    // that the test fails instead of waiting for ever.
    keel::WindowHandle handle = w.Handle();
    std::thread wake([&done, handle] {
        for (int i = 0; i < 300 && !done; ++i) keel::os::SleepFor(10);
        if (!done) keel::os::PostWindowMessage(handle, 0, 0, 0);
    });
#endif
    w.seen.clear();
    ASSERT_TRUE(PostWindowMessage(w.Handle(), wm::MOUSEMOVE, 0, PackPoint(5, 5)));
    uint32_t start = keel::os::MonotonicMilliseconds();
    w.Run();
    uint32_t took = keel::os::MonotonicMilliseconds() - start;
    done = true;
#ifdef _WIN32
    wake.join();
#endif
    EXPECT_FALSE(w.timedOut);
    EXPECT_EQ(1, w.Count(wm::MOUSEHOVER));
    EXPECT_GE(took, 150u);
    EXPECT_LT(took, 1500u);
    EXPECT_LT(w.passes, 100) << "the idle loop spins";
}

#ifndef _WIN32
bool HaveXdotool() { return std::system("xdotool version >/dev/null 2>&1") == 0; }

// Runs xdotool for at most ten seconds.
bool Xdotool(const std::string& args) {
    return std::system(("timeout 10 xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// Waits up to ten seconds for a top-level window titled title and runs the
// xdotool command on it ($id in the command stands for the window). The
// window system's own boxes carry a UTF-8 title that xdotool's name search
// does not read, so the titles are compared one window at a time.
bool XdotoolOnWindow(const std::string& title, const std::string& command) {
    std::string script =
        "(for i in $(seq 100); do for id in $(xdotool search --class '.*'); do "
        "if [ \"$(xdotool getwindowname $id)\" = '" + title + "' ]; then "
        "xdotool " + command + "; exit 0; fi; done; sleep 0.1; done; exit 1) >/dev/null 2>&1";
    return std::system(script.c_str()) == 0;
}
#endif

// Moves the real pointer: with xdotool (as a user would) where it exists,
// else through the window system.
void MoveRealPointer(int32_t x, int32_t y) {
#ifndef _WIN32
    if (HaveXdotool()) {
        Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
        return;
    }
#endif
    keel::os::MovePointer(x, y);
}

TEST(AppWindowTest, RealPointerOverClientAreaIsHidden) {
    KEEL_REQUIRE_WINDOW_SYSTEM();
    TestWindow w;
    ASSERT_TRUE(w.Open());
    w.SetCursorVisible(0);
    int32_t x = 0, y = 0, width = 0, height = 0;
    // Let the window system place the window first.
    for (int i = 0; i < 100 && width < 200; ++i) {
        w.Pump(10);
        ASSERT_TRUE(keel::os::GetClientRectOnScreen(w.Handle(), &x, &y, &width, &height));
    }
    w.seen.clear();
    keel::os::SetPointer(keel::os::ArrowPointer());
    MoveRealPointer(x + width / 2, y + height / 2);
    MoveRealPointer(x + width / 2 + 5, y + height / 2 + 3);
    w.RunUntil([](TestWindow& t) { return t.Count(wm::MOUSEMOVE) > 0; });
    ASSERT_FALSE(w.timedOut) << "no WM_MOUSEMOVE came for the real pointer";
    EXPECT_EQ(0, w.Count(wm::SETCURSOR));  // taken by the table, not the handler
    EXPECT_EQ(0u, keel::os::CurrentPointer());
}

#ifndef _WIN32
// The box waits for the user; xdotool answers it with Return. Should the box
// ignore the key, the helper ends the display connection after a while, so
// the test fails instead of waiting for ever.
TEST(AppWindowTest, MessageBoxWaitsForTheUsersAnswer) {
    KEEL_REQUIRE_WINDOW_SYSTEM();
    if (!HaveXdotool()) GTEST_SKIP() << "answering the box needs xdotool";
    TestWindow w;
    ASSERT_TRUE(w.Open());
    std::atomic<bool> answered{false};
    std::thread user([&answered] {
        XdotoolOnWindow("keel box test", "key --window $id Return");
        for (int i = 0; i < 500 && !answered; ++i) keel::os::SleepFor(10);
        if (!answered) XdotoolOnWindow("keel box test", "windowkill $id");
    });
    char why[256] = "";
    bool shown = keel::os::ShowWindowMessageBox("keel box test", "press Return", why, sizeof why);
    answered = true;
    user.join();
    EXPECT_TRUE(shown) << why;
}
#endif

TEST(AppWindowTest, AltAloneDoesNotOpenTheSystemMenu) {
    KEEL_REQUIRE_WINDOW_SYSTEM();
    TestWindow w;
    ASSERT_TRUE(w.Open());
    const intptr_t altDown = 0x20380001, altUp = static_cast<intptr_t>(0xE0380001u);
    ASSERT_TRUE(PostWindowMessage(w.Handle(), wm::SYSKEYDOWN, wm::VK_ALT, altDown));
    ASSERT_TRUE(PostWindowMessage(w.Handle(), wm::SYSKEYUP, wm::VK_ALT, altUp));
    bool menu = false;
    w.RunUntil([&menu](TestWindow& t) {
        menu = menu || keel::os::InMenuMode(t.Handle());
        return t.Count(wm::SYSKEYUP) > 0 && t.passes > 5;
    });
    EXPECT_FALSE(w.timedOut);
    EXPECT_EQ(1, w.Count(wm::SYSKEYDOWN));
    EXPECT_FALSE(menu);
    EXPECT_EQ(0, w.Count(wm::SYSCOMMAND));
}

#ifndef _WIN32
// The window system's own default processing would open the menu; the
// observation above can see it.
TEST(AppWindowTest, DefaultProcessingOfKeyMenuEntersMenuMode) {
    KEEL_REQUIRE_WINDOW_SYSTEM();
    TestWindow w;
    ASSERT_TRUE(w.Open());
    keel::os::DefaultWindowProcedure(w.Handle(), wm::SYSKEYDOWN, wm::VK_ALT, 0x20380001);
    keel::os::DefaultWindowProcedure(w.Handle(), wm::SYSKEYUP, wm::VK_ALT,
                                     static_cast<intptr_t>(0xE0380001u));
    EXPECT_FALSE(keel::os::InMenuMode(w.Handle()));  // the table refused SC_KEYMENU
    keel::os::DefaultWindowProcedure(w.Handle(), wm::SYSCOMMAND, wm::SC_KEY_MENU, 0);
    EXPECT_TRUE(keel::os::InMenuMode(w.Handle()));
}
#endif

// Runs the loop with one posted mouse move and returns every hover message.
std::vector<keel_test::SeenMessage> HoversAfterMouseMove(TestWindow& w, uint32_t delay,
                                                         int hovers, uint32_t runMs,
                                                         keel_test::SeenMessage* lastMouse) {
    w.SetHoverDelay(delay);
    PostWindowMessage(w.Handle(), wm::MOUSEMOVE, 0x0008, PackPoint(21, 43));
    uint32_t start = keel::os::MonotonicMilliseconds();
    w.RunUntil([&](TestWindow& t) {
        return t.Count(wm::MOUSEHOVER) >= hovers ||
               keel::os::MonotonicMilliseconds() - start >= runMs;
    });
    std::vector<keel_test::SeenMessage> found;
    for (const keel_test::SeenMessage& m : w.seen) {
        if (m.message == wm::MOUSEHOVER) {
            found.push_back(m);
        } else if (m.message >= wm::MOUSEFIRST && m.message <= wm::MOUSELAST && found.empty()) {
            *lastMouse = m;
        }
    }
    return found;
}

TEST(AppWindowTest, HoverComesAfterTheDelayAndRepeatsEverySeventhPass) {
    KEEL_REQUIRE_WINDOW_SYSTEM();
    TestWindow w;
    ASSERT_TRUE(w.Open());
    keel_test::SeenMessage lastMouse = {};
    auto hovers = HoversAfterMouseMove(w, 150, 3, 3000, &lastMouse);
    ASSERT_FALSE(w.timedOut);
    ASSERT_EQ(3u, hovers.size());
    ASSERT_NE(0u, lastMouse.message);
    EXPECT_GE(hovers[0].tick - lastMouse.tick, 150u);
    EXPECT_EQ(lastMouse.wParam, hovers[0].wParam);
    EXPECT_EQ(lastMouse.lParam, hovers[0].lParam);
    EXPECT_EQ(7, hovers[1].passes - hovers[0].passes);
    EXPECT_EQ(7, hovers[2].passes - hovers[1].passes);
}

TEST(AppWindowTest, NoHoverWithDelayZero) {
    KEEL_REQUIRE_WINDOW_SYSTEM();
    TestWindow w;
    ASSERT_TRUE(w.Open());
    keel_test::SeenMessage lastMouse = {};
    auto hovers = HoversAfterMouseMove(w, 0, 1, 300, &lastMouse);
    EXPECT_FALSE(w.timedOut);
    EXPECT_GT(w.Count(wm::MOUSEMOVE), 0);
    EXPECT_TRUE(hovers.empty());
}

TEST(AppWindowTest, MouseMessageRestartsTheHoverCycle) {
    KEEL_REQUIRE_WINDOW_SYSTEM();
    TestWindow w;
    ASSERT_TRUE(w.Open());
    w.SetHoverDelay(1);
    SendWindowMessage(w.Handle(), wm::MOUSEMOVE, 0, PackPoint(1, 1));
    w.CheckHover();
    EXPECT_EQ(0u, w.HoverState());  // cleared by the first pass
    w.CheckHover();
    EXPECT_GE(w.HoverState(), 3u);  // armed by the second
    SendWindowMessage(w.Handle(), wm::LBUTTONDOWN, 1, PackPoint(2, 2));
    EXPECT_EQ(1u, w.HoverState());
    EXPECT_EQ(0, w.Count(wm::MOUSEHOVER));
}

}  // namespace
