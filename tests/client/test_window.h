// A main window for tests: records every message its handler gets, returns
// set results, runs a per-test idle callback, and ends its loop by itself
// when a test takes too long. Tests that need a window start with
// KEEL_REQUIRE_WINDOW_SYSTEM(), which skips them, saying why, where no
// window can be made (no display).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "keel/client/app_window.h"
#include "keel/platform/input_method.h"
#include "platform/os/os_identity.h"
#include "platform/os/os_threads.h"
#include "platform/os/os_window.h"
#include "platform/os/window_messages.h"

#define KEEL_REQUIRE_WINDOW_SYSTEM()                                                        \
    do {                                                                                    \
        char why_[256];                                                                     \
        if (!keel::os::DescribeWindowSystem(why_, sizeof why_))                             \
            GTEST_SKIP() << "needs a window system (run under xvfb-run -a): " << why_;      \
    } while (0)

namespace keel_test {

struct SeenMessage {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    uint32_t tick;     // millisecond clock when the handler got it
    int32_t passes;    // idle passes completed before it came
};

inline intptr_t PackPoint(int32_t x, int32_t y) {
    return static_cast<intptr_t>(static_cast<int32_t>((static_cast<uint32_t>(x) & 0xFFFF) |
                                                      (static_cast<uint32_t>(y) << 16)));
}

class TestWindow : public keel::AppWindow {
public:
    // Milliseconds after which Run ends by destroying the window.
    explicit TestWindow(uint32_t limitMs = 5000) : limitMs_(limitMs) {}

    std::vector<SeenMessage> seen;
    int32_t result = 0;       // what the handler returns
    int32_t closeResult = 0;  // what it returns for WM_CLOSE
    bool forwardToInputMethod = false;
    std::vector<int> inputMethodResults;  // HandleMessage's results, in order
    // Called from OnIdle; its result is OnIdle's. Without one, OnIdle returns 0.
    std::function<int32_t(TestWindow&)> idle;
    int32_t passes = 0;
    bool timedOut = false;

    // Creates the window and gives it a client area to point at.
    bool Open(const char* name = "keel test window") {
        return Create(0, name, 0) && MoveMainWindow(40, 40, 240, 180);
    }

    // Runs the loop until done returns true (checked once per idle pass).
    int32_t RunUntil(std::function<bool(TestWindow&)> done) {
        idle = [done](TestWindow& w) {
            if (done(w)) return 0;
            keel::os::SleepFor(1);
            return 1;
        };
        start_ = keel::os::MonotonicMilliseconds();
        return Run();
    }

    // Handles the messages that come within ms milliseconds, outside Run.
    void Pump(uint32_t ms) {
        uint32_t start = keel::os::MonotonicMilliseconds();
        while (keel::os::MonotonicMilliseconds() - start < ms) {
            keel::os::WindowMessage m;
            if (!keel::os::PeekAppMessage(&m)) {
                keel::os::SleepFor(1);
            } else if (m.message == keel::wm::QUIT) {
                keel::os::PostQuit(static_cast<int32_t>(m.wParam));
                return;
            } else {
                keel::os::TranslateAndDispatch(&m);
            }
        }
    }

    int32_t OnIdle() override {
        if (start_ == 0) start_ = keel::os::MonotonicMilliseconds();
        ++passes;
        if (keel::os::MonotonicMilliseconds() - start_ > limitMs_) {
            if (!timedOut && hwnd != 0) keel::os::DestroyAppWindow(hwnd);
            timedOut = true;
            return 1;
        }
        return idle ? idle(*this) : 0;
    }

    int32_t OnMessage(uint32_t message, keel::MessageWParam wParam,
                      keel::MessageLParam lParam) override {
        seen.push_back({message, wParam, lParam, keel::os::MonotonicMilliseconds(), passes});
        if (forwardToInputMethod && keel::InputMethodControl::GetCurrent() != nullptr) {
            int handled = keel::InputMethodControl::GetCurrent()->HandleMessage(hwnd, message,
                                                                               wParam, lParam);
            inputMethodResults.push_back(handled);
            if (handled != 0) return 1;
        }
        return message == keel::wm::CLOSE ? closeResult : result;
    }

    int Count(uint32_t message) const {
        int n = 0;
        for (const SeenMessage& m : seen) n += m.message == message ? 1 : 0;
        return n;
    }

    keel::WindowHandle Handle() const { return hwnd; }
    const char* ClassName() const { return className; }
    const char* Title() const { return title; }
    int32_t Active() const { return active; }
    uint32_t MinimizedSince() const { return minimizedSince; }
    uint32_t HoverState() const { return hoverState; }
    int32_t LastMouseWParam() const { return lastMouseWParam; }
    int32_t LastMouseLParam() const { return lastMouseLParam; }

private:
    uint32_t limitMs_;
    uint32_t start_ = 0;
};

}  // namespace keel_test
