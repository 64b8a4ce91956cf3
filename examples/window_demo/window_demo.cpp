// keel_window_demo: a main window whose idle call counts frames and whose
// handler prints every message it gets. The input method is kept closed
// (locked) until Tab is pressed; Escape or the window's close button ends the
// program, and so does the frame limit given as the first argument.
//
//   keel_window_demo [frames]
#include <cstdio>
#include <cstdlib>

#include "keel/client/app_window.h"
#include "keel/platform/input_method.h"

namespace {

// Prints window messages by name and lets idle calls and key presses decide when the program ends.
// main creates the window, calls Start once that has succeeded, and then stays in Run, while the
// base class calls the two overrides. OnMessage does not stop the loop itself: it sets closing_,
// and the next OnIdle acts on it. MessageName only labels the output, so a message it does not
// list is still handled and shown with its number.
const char* MessageName(uint32_t message) {
    switch (message) {
    case 0x0003: return "WM_MOVE";
    case 0x0005: return "WM_SIZE";
    case 0x0007: return "WM_SETFOCUS";
    case 0x0008: return "WM_KILLFOCUS";
    case 0x0010: return "WM_CLOSE";
    case 0x001C: return "WM_ACTIVATEAPP";
    case 0x0020: return "WM_SETCURSOR";
    case 0x0050: return "WM_INPUTLANGCHANGEREQUEST";
    case 0x0100: return "WM_KEYDOWN";
    case 0x0101: return "WM_KEYUP";
    case 0x0102: return "WM_CHAR";
    case 0x0104: return "WM_SYSKEYDOWN";
    case 0x0105: return "WM_SYSKEYUP";
    case 0x0200: return "WM_MOUSEMOVE";
    case 0x0201: return "WM_LBUTTONDOWN";
    case 0x0202: return "WM_LBUTTONUP";
    case 0x0203: return "WM_LBUTTONDBLCLK";
    case 0x020A: return "WM_MOUSEWHEEL";
    case 0x0282: return "WM_IME_NOTIFY";
    case 0x0286: return "WM_IME_CHAR";
    case 0x02A1: return "WM_MOUSEHOVER";
    default: return "message";
    }
}

class DemoWindow : public keel::AppWindow {
public:
    explicit DemoWindow(long frameLimit) : frameLimit_(frameLimit) {}

    int32_t OnIdle() override {
        // Counted before the limit is tested, so with a limit of 3 the third call returns 0 and
        // Frames() gives 3.
        ++frames_;
        if (frames_ % 1000 == 0) std::printf("idle: %ld frames\n", frames_);
        // A limit of zero or below means no limit.
        if (closing_ || (frameLimit_ > 0 && frames_ >= frameLimit_)) return 0;
        return keel::AppWindow::OnIdle();
    }

    int32_t OnMessage(uint32_t message, keel::MessageWParam wParam,
                      keel::MessageLParam lParam) override {
        // lParam is cut to 32 bits before it is widened, so -1 prints as 0xFFFFFFFF even where
        // long has 64 bits.
        std::printf("%-26s 0x%04X wParam=0x%08lX lParam=0x%08lX\n", MessageName(message),
                    static_cast<unsigned>(message), static_cast<unsigned long>(wParam),
                    static_cast<unsigned long>(static_cast<uint32_t>(lParam)));
        std::fflush(stdout);
        // The input method sees each message first. If it takes one, the Escape and Tab tests
        // below are skipped.
        if (ime_.HandleMessage(hwnd, message, wParam, lParam) != 0) return 1;
        if (message == 0x0100 && wParam == 0x1B) closing_ = true;
        if (message == 0x0100 && wParam == 0x09) ToggleInputMethod();
        return 0;
    }

    // Needs the window to exist, so it comes after Create. Locking and closing here sets the state
    // that the first Tab reverses.
    void Start() {
        MoveMainWindow(64, 64, 640, 480);
        ime_.Lock();
        ime_.Close();
        ime_.SetCompositionPosition(16, 16);
        SetHoverDelay(500);
    }

    long Frames() const { return frames_; }

private:
    void ToggleInputMethod() {
        // The control's own lock is the state being toggled; no second flag is kept that could
        // disagree with it. Unlocking comes before Open.
        if (ime_.IsLocked()) {
            ime_.Unlock();
            ime_.Open();
        } else {
            ime_.Lock();
            ime_.Close();
        }
        std::printf("input method %s, open status %d\n", ime_.IsLocked() ? "locked" : "free",
                    ime_.IsOpen());
    }

    keel::InputMethodControl ime_;
    long frames_ = 0;
    long frameLimit_;
    // Set by Escape and not cleared again.
    bool closing_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // strtol gives 0 for text that is not a number, which then counts as no limit.
    long frameLimit = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
    DemoWindow window(frameLimit);
    if (!window.Create(0, "keel window demo", 0)) {
        std::fprintf(stderr, "keel_window_demo: the window could not be created (no display?)\n");
        return 1;
    }
    window.Start();
    int32_t code = window.Run();
    // The code from Run is printed here but not passed on; the process returns 0 once the window
    // has been created.
    std::printf("window closed after %ld frames, exit code %d\n", window.Frames(),
                static_cast<int>(code));
    return 0;
}
