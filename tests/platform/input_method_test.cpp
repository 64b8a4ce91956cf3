// InputMethodControl on the real main window: Close and Open with the saved
// conversion mode, the lock against the user's attempts to open the input
// method, change its mode or the input language, disabled handling, and the
// current instance. The window's handler forwards every message to
// HandleMessage, as a host's does.
#include <gtest/gtest.h>

#include <cstdint>

#include "../client/test_window.h"

#ifndef _WIN32
// LeakSanitizer looks this function up by its plain C name at run time and reads its text as
// suppression rules, one on each line. The attributes keep the symbol visible and stop it being
// dropped as unused.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";  // kept by the window system's session-bus library
}
#endif

namespace {

using keel::InputMethodControl;
using keel_test::TestWindow;
namespace os = keel::os;
namespace wm = keel::wm;

// A main window whose handler hands messages to the current control first.
class InputMethodTest : public ::testing::Test {
protected:
    void SetUp() override {
        char why[256];
        // A machine without a display skips these tests instead of failing them.
        if (!os::DescribeWindowSystem(why, sizeof why))
            GTEST_SKIP() << "needs a window system (run under xvfb-run -a): " << why;
        // Set before Open so that messages sent while the window is being created are forwarded
        // too.
        window_.forwardToInputMethod = true;
        ASSERT_TRUE(window_.Open("keel input method window"));
        context_ = os::GetInputContext(window_.Handle());
        if (context_ == 0) GTEST_SKIP() << "the window system gives this window no input context";
    }
    void TearDown() override {
        // TearDown also runs after SetUp has skipped, when there may be no context to release.
        if (context_ != 0) os::ReleaseInputContext(window_.Handle(), context_);
    }

    // What the user does through the input method's own controls.
    void UserSetsOpen(bool open) { os::SetInputOpenStatus(context_, open); }
    void UserSetsConversion(uint32_t conversion, uint32_t sentence) {
        os::SetInputConversion(context_, conversion, sentence);
    }
    uint32_t Conversion(uint32_t* sentence = nullptr) {
        uint32_t conversion = 0, s = 0;
        EXPECT_TRUE(os::GetInputConversion(context_, &conversion, &s));
        if (sentence != nullptr) *sentence = s;
        return conversion;
    }

    // Declared before ime_, so the window outlives the control when the fixture is destroyed.
    TestWindow window_;
    InputMethodControl ime_;
    uintptr_t context_ = 0;
};

TEST_F(InputMethodTest, OpenAfterCloseRestoresTheConversionMode) {
    ime_.Open();
    ASSERT_EQ(1, ime_.IsOpen());
    UserSetsConversion(0x09, 0x08);
    ASSERT_EQ(0x09u, Conversion());

    ime_.Close();
    EXPECT_EQ(0, ime_.IsOpen());
    // Starts at 1 so that the expected 0 must come from the query.
    uint32_t sentence = 1;
    EXPECT_EQ(keel::IME_LOCKED_CONVERSION, Conversion(&sentence));
    EXPECT_EQ(0u, sentence);
    EXPECT_TRUE(ime_.IsCloseRequested());

    ime_.Open();
    EXPECT_EQ(1, ime_.IsOpen());
    EXPECT_EQ(0x09u, Conversion(&sentence));
    EXPECT_EQ(0x08u, sentence);
}

// The first Open uses up the saved 0x09. If the second Open restored it again, the user's later
// choice of 0x01 would be lost.
TEST_F(InputMethodTest, SecondOpenDoesNotRestoreAgain) {
    ime_.Open();
    UserSetsConversion(0x09, 0);
    ime_.Close();
    ime_.Open();
    UserSetsConversion(0x01, 0);
    ime_.Open();  // nothing was saved since the last Open
    EXPECT_EQ(0x01u, Conversion());
}

TEST_F(InputMethodTest, LockedUndoesTheUsersOpenAtOnce) {
    ime_.Lock();
    ime_.Close();
    // Drops the results of Lock and Close, so that only those caused by the user's attempt remain.
    window_.inputMethodResults.clear();
    UserSetsOpen(true);
    // The change is undone while the notice is being handled, so the method is already closed when
    // UserSetsOpen returns.
    EXPECT_EQ(0, ime_.IsOpen());
    ASSERT_FALSE(window_.inputMethodResults.empty());
    // The user's notice is answered last, after the ones its undoing caused.
    EXPECT_NE(0, window_.inputMethodResults.back());  // reported handled
    EXPECT_EQ(keel::IME_LOCKED_CONVERSION, Conversion());

    ime_.Unlock();
    // Unlock also drops the close request; otherwise the open below would be undone again.
    EXPECT_FALSE(ime_.IsCloseRequested());
    UserSetsOpen(true);
    EXPECT_EQ(1, ime_.IsOpen());
}

TEST_F(InputMethodTest, LockedPutsTheConversionModeBack) {
    ime_.Lock();
    ime_.Close();
    // The control stays closed and locked, so the mode must return to the locked value without any
    // further call.
    UserSetsConversion(0x09, 0);
    EXPECT_EQ(keel::IME_LOCKED_CONVERSION, Conversion());

    ime_.Unlock();
    UserSetsConversion(0x09, 0x08);
    EXPECT_EQ(0x09u, Conversion());
}

TEST_F(InputMethodTest, LanguageChangeRefusedWhileLockedKeepsPositionWhenUnlocked) {
    uintptr_t before = os::CurrentKeyboardLayout();
#ifdef _WIN32
    uintptr_t other = before;  // only layouts the machine has can be switched to
#else
    // Picks whichever of two layouts is not the current one, so that an accepted request makes a
    // visible difference.
    uintptr_t other = before == 0x04110411 ? 0x04090409 : 0x04110411;
#endif
    ime_.SetCompositionPosition(40, 24);
    ime_.Lock();
    intptr_t r = os::SendWindowMessage(window_.Handle(), wm::INPUTLANGCHANGEREQUEST, 1,
                                    static_cast<intptr_t>(other));
    EXPECT_EQ(0, r);  // handled: no default processing
    EXPECT_EQ(before, os::CurrentKeyboardLayout());
    // The refusal must come before the switch: no change notice may reach the window.
    EXPECT_EQ(0, window_.Count(wm::INPUTLANGCHANGE));

    ime_.Unlock();
    os::SendWindowMessage(window_.Handle(), wm::INPUTLANGCHANGEREQUEST, 1,
                       static_cast<intptr_t>(other));
    EXPECT_EQ(other, os::CurrentKeyboardLayout());
    uint32_t style = 0;
    int32_t x = 0, y = 0;
    // The position set before the switch must still be in force after it.
    ASSERT_TRUE(os::GetCompositionWindow(context_, &style, &x, &y));
    EXPECT_EQ(wm::CFS_POINT_STYLE, style);
    EXPECT_EQ(40, x);
    EXPECT_EQ(24, y);
}

TEST_F(InputMethodTest, DisabledHandlingReturnsZeroForEveryMessage) {
    // The lock stays on throughout, so the results below show that disabled handling overrides it.
    ime_.Lock();
    ime_.DisableHandling();
    const struct {
        uint32_t message;
        uintptr_t wParam;
    } messages[] = {{wm::INPUTLANGCHANGEREQUEST, 1}, {wm::IME_NOTIFY, wm::IMN_SET_OPEN_STATUS},
                    {wm::IME_NOTIFY, wm::IMN_SET_CONVERSION_MODE}, {wm::KEYDOWN, 'A'}};
    for (const auto& m : messages)
        EXPECT_EQ(0, ime_.HandleMessage(window_.Handle(), m.message, m.wParam, 0)) << m.message;
    UserSetsOpen(true);
    EXPECT_EQ(1, ime_.IsOpen());  // nothing undid it

    // Reset turns handling back on and removes the lock, as in a new control.
    ime_.Reset();
    EXPECT_TRUE(ime_.IsHandlingEnabled());
    EXPECT_FALSE(ime_.IsLocked());
}

TEST_F(InputMethodTest, CompositionPositionIsAPoint) {
    ime_.SetCompositionPosition(-3, 70);
    uint32_t style = 0;
    int32_t x = 0, y = 0;
    ASSERT_TRUE(os::GetCompositionWindow(context_, &style, &x, &y));
    EXPECT_EQ(wm::CFS_POINT_STYLE, style);
    EXPECT_EQ(-3, x);
    EXPECT_EQ(70, y);
}

#ifndef _WIN32
TEST_F(InputMethodTest, RequestedLayoutSwitchHappensOnceOnOpen) {
    // The starting layout is unknown, so the test looks for a change from it and not for a fixed
    // state.
    bool before = os::KeyboardLayoutIsInputMethod();
    ime_.RequestLayoutSwitch();
    ime_.Open();
    EXPECT_NE(before, os::KeyboardLayoutIsInputMethod()) << "Open switched to an input-method layout";
    // If the request were still pending, this second Open would toggle the layout back and the
    // check would fail.
    ime_.Open();
    EXPECT_NE(before, os::KeyboardLayoutIsInputMethod()) << "the request is used up";
    // Toggles back so that later tests find the layout they would have had.
    if (before) os::SimulateInputHotKey(window_.Handle(), wm::IME_HOTKEY_TOGGLE);
}
#endif

TEST(InputMethodControlTest, CurrentIsTheNewestUntilItIsDestroyed) {
    // Holds only while no other control is alive, so fixtures and earlier tests must have
    // destroyed theirs.
    EXPECT_EQ(nullptr, InputMethodControl::GetCurrent());
    {
        InputMethodControl first;
        EXPECT_EQ(&first, InputMethodControl::GetCurrent());
        {
            InputMethodControl second;
            EXPECT_EQ(&second, InputMethodControl::GetCurrent());
        }
        // Destroying the newest control leaves no current one. The first is still alive but does
        // not take the place back.
        EXPECT_EQ(nullptr, InputMethodControl::GetCurrent());
    }
}

TEST(InputMethodControlTest, WithoutMainWindowNothingHappens) {
    // The test depends on there being no main window, so it stops if one was left open.
    ASSERT_EQ(0u, keel::AppWindow::GetMainWindowHandle());
    InputMethodControl ime;
    EXPECT_EQ(0, ime.IsOpen());
    ime.Open();
    ime.Close();
    ime.SetCompositionPosition(1, 2);
    // The request is remembered even though there was no window to close the input method on.
    EXPECT_TRUE(ime.IsCloseRequested());
    ime.Lock();
    // While locked, the language request is reported as handled even without a window. The mode
    // notice on the next line has no context to correct and gives 0.
    EXPECT_EQ(1, ime.HandleMessage(0, wm::INPUTLANGCHANGEREQUEST, 1, 0));
    EXPECT_EQ(0, ime.HandleMessage(0, wm::IME_NOTIFY, wm::IMN_SET_CONVERSION_MODE, 0));
}

}  // namespace
