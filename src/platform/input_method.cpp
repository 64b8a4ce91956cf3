// InputMethodControl: opens, closes and locks the input method of the main
// window, through the window seam's input-context calls. It sits above the
// application window, whose handle it works on.
#include "keel/platform/input_method.h"

#include "platform/os/os_window.h"
#include "platform/os/window_messages.h"

namespace keel {

namespace {

// The control constructed last; its destructor clears this only if no later one has taken its
// place.
InputMethodControl* g_current = nullptr;
// Guards the conversion-mode handler against the notification that its own
// change of the mode produces.
bool g_conversionReentry = false;

// The main window's input context for the length of one operation.
class ScopedInputContext {
public:
    ScopedInputContext() : window_(AppWindow::GetMainWindowHandle()), context_(0) {
        if (window_ != 0) context_ = os::GetInputContext(window_);
    }
    // Only a context that was obtained is released. Without a main window it stays 0, which the
    // users of this class test for through Get.
    ~ScopedInputContext() {
        if (context_ != 0) os::ReleaseInputContext(window_, context_);
    }
    // A copy would release the same context twice.
    ScopedInputContext(const ScopedInputContext&) = delete;
    ScopedInputContext& operator=(const ScopedInputContext&) = delete;

    uintptr_t Get() const { return context_; }
    WindowHandle Window() const { return window_; }

private:
    WindowHandle window_;
    uintptr_t context_;
};

}  // namespace

InputMethodControl::InputMethodControl()
    : locked(false), enabled(true), conversionSaved(false), closeRequested(false),
      savedConversion(0), savedSentence(0), switchLayoutRequested(false), compositionX(0),
      compositionY(0) {
    g_current = this;
}

InputMethodControl::~InputMethodControl() {
    if (g_current == this) g_current = nullptr;
}

InputMethodControl* InputMethodControl::GetCurrent() { return g_current; }

// Lifts the lock and turns handling on, but leaves the saved modes and pending requests as they
// are.
void InputMethodControl::Reset() {
    enabled = true;
    locked = false;
}

void InputMethodControl::EnableHandling() { enabled = true; }
void InputMethodControl::DisableHandling() { enabled = false; }
void InputMethodControl::Lock() { locked = true; }

void InputMethodControl::Unlock() {
    locked = false;
    closeRequested = false;
}

void InputMethodControl::RequestLayoutSwitch() { switchLayoutRequested = true; }

int InputMethodControl::IsOpen() {
    ScopedInputContext context;
    if (context.Get() == 0) return 0;
    return os::GetInputOpenStatus(context.Get()) ? 1 : 0;
}

// Changes the open status with the lock lifted, so that the notification the
// change sends is not taken for the user's doing.
void InputMethodControl::SetOpenStatusUnlocked(uintptr_t context, bool open) {
    // The earlier value is put back rather than simply true, so the call suits both a locked and
    // an unlocked control.
    bool wasLocked = locked;
    locked = false;
    os::SetInputOpenStatus(context, open);
    locked = wasLocked;
}

// Shuts the input method and forces the locked conversion mode, keeping the former mode for Open.
void InputMethodControl::Close() {
    conversionSaved = true;
    closeRequested = true;
    ScopedInputContext context;
    if (context.Get() == 0) return;
    // The mode is read only when the input method was open. A second Close therefore does not
    // replace the saved mode with the locked one set below.
    if (os::GetInputOpenStatus(context.Get())) {
        SetOpenStatusUnlocked(context.Get(), false);
        os::GetInputConversion(context.Get(), &savedConversion, &savedSentence);
    }
    os::SetInputConversion(context.Get(), IME_LOCKED_CONVERSION, IME_LOCKED_SENTENCE);
}

// Undoes Close: opens the input method, restores the saved mode and carries out a requested layout
// switch.
void InputMethodControl::Open() {
    {
        ScopedInputContext context;
        if (context.Get() != 0) {
            if (!os::GetInputOpenStatus(context.Get())) {
                SetOpenStatusUnlocked(context.Get(), true);
                uintptr_t imeWindow = os::GetInputMethodWindow(context.Window());
                if (imeWindow != 0)
                    os::SendWindowMessage(imeWindow, wm::IME_CONTROL, wm::IMC_OPEN_STATUS_WINDOW, 0);
            }
            // Restores a mode only if Close ran since the last Open, as the flag is cleared at the
            // end.
            if (conversionSaved)
                os::SetInputConversion(context.Get(), savedConversion, savedSentence);
            os::ShowPointer(false);
            os::ShowPointer(true);
        }
    }
    // By now the inner block has released the input context. The toggle is sent only if the
    // current layout is not an input method already, and the request is dropped either way.
    if (switchLayoutRequested) {
        WindowHandle window = AppWindow::GetMainWindowHandle();
        if (window != 0 && !os::KeyboardLayoutIsInputMethod())
            os::SimulateInputHotKey(window, wm::IME_HOTKEY_TOGGLE);
        switchLayoutRequested = false;
    }
    conversionSaved = false;
}

// The position is stored even without an input context, so that HandleMessage can apply it again
// after a language change.
void InputMethodControl::SetCompositionPosition(int x, int y) {
    compositionX = x;
    compositionY = y;
    ScopedInputContext context;
    if (context.Get() != 0) os::SetCompositionWindow(context.Get(), wm::CFS_POINT_STYLE, x, y);
}

// Returns 1 when the message has been dealt with and 0 when the caller should go on with it.
int InputMethodControl::HandleMessage(WindowHandle window, uint32_t message,
                                      MessageWParam wParam, MessageLParam lParam) {
    if (!enabled) return 0;
    if (message == wm::INPUTLANGCHANGEREQUEST) {
        // Swallowing the request keeps it from the default window procedure, which is what would
        // carry out the language change.
        if (locked) return 1;
        // The default procedure runs first so that the new language is in place when the
        // composition position is set again.
        os::DefaultWindowProcedure(window, message, wParam, lParam);
        SetCompositionPosition(compositionX, compositionY);
        return 1;
    }
    if (message != wm::IME_NOTIFY) return 0;
    if (wParam == wm::IMN_SET_OPEN_STATUS) {
        // While locked, an opened input method is shut again. Close changes the status with the
        // lock lifted, so a notification arriving during that change stops at this test instead of
        // calling Close once more.
        if (!locked) return 0;
        Close();
        return 1;
    }
    if (wParam == wm::IMN_SET_CONVERSION_MODE && locked && !g_conversionReentry) {
        // Setting the mode can send this same notification again; the flag makes the nested call
        // fall through to the final return instead of recursing.
        g_conversionReentry = true;
        ScopedInputContext context;
        if (context.Get() != 0)
            os::SetInputConversion(context.Get(), IME_LOCKED_CONVERSION, IME_LOCKED_SENTENCE);
        g_conversionReentry = false;
    }
    return 0;
}

}  // namespace keel
