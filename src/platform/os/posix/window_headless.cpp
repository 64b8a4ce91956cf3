// Window seam for builds without SDL2 (headless servers and tools; the build
// compiles this file instead of window_sdl.cpp when KEEL_WITH_SDL2 is OFF):
// there is no window system, so no class or window can be made and every call
// reports failure or that nothing exists.
#include "platform/os/os_window.h"

#include "platform/fixed_string.h"

namespace keel {
namespace os {

// Stands in for the window system with constant answers, apart from one piece of shared state: a
// pending quit. PostQuit records it and PeekAppMessage hands it out as a message, so a message
// loop can still end without windows. The reason text written here also serves
// ShowWindowMessageBox.
bool DescribeWindowSystem(char* reason, uint32_t capacity) {
    // A null buffer or zero capacity only skips the text; the result is false either way.
    if (reason != nullptr && capacity > 0)
        CopyText(reason, capacity, "no window system: the library was built without SDL2");
    return false;
}

uint16_t RegisterAppWindowClass(const WindowClassDesc*) { return 0; }
bool UnregisterAppWindowClass(const char*, uintptr_t) { return false; }
uintptr_t CreateAppWindow(const WindowCreateDesc*) { return 0; }
void UpdateAppWindow(uintptr_t) {}
void FocusAppWindow(uintptr_t) {}
bool DestroyAppWindow(uintptr_t) { return false; }
bool IsAppWindow(uintptr_t) { return false; }
bool PlaceAppWindow(uintptr_t, int32_t, int32_t, int32_t, int32_t) { return false; }
// The output pointers are never written, so a caller must test the result before reading them.
bool GetClientRectOnScreen(uintptr_t, int32_t*, int32_t*, int32_t*, int32_t*) { return false; }

namespace {
// Holds one pending quit, not a queue: PostQuit(1) then PostQuit(2) before a peek gives a single
// message carrying 2.
bool g_quitPosted = false;
// Passes through uint32_t on its way into the message, so -1 arrives as 0xFFFFFFFF, not
// sign-extended to 64 bits.
int32_t g_quitCode = 0;
}  // namespace

// Only thread messages exist without windows: WM_QUIT.
bool PeekAppMessage(WindowMessage* out) {
    // A null out returns before the flag is cleared, so the quit stays pending for a later call.
    if (!g_quitPosted || out == nullptr) return false;
    g_quitPosted = false;
    *out = WindowMessage{0, 0x0012, static_cast<uintptr_t>(static_cast<uint32_t>(g_quitCode)), 0};
    return true;
}

// Returns at once whatever the argument, so a loop gets no pause from it.
void WaitAppMessage(uint32_t) {}
intptr_t TranslateAndDispatch(const WindowMessage*) { return 0; }
bool PostWindowMessage(uintptr_t, uint32_t, uintptr_t, intptr_t) { return false; }
intptr_t SendWindowMessage(uintptr_t, uint32_t, uintptr_t, intptr_t) { return 0; }

void PostQuit(int32_t code) {
    g_quitPosted = true;
    g_quitCode = code;
}

intptr_t DefaultWindowProcedure(uintptr_t, uint32_t, uintptr_t, intptr_t) { return 0; }
bool InMenuMode(uintptr_t) { return false; }

bool ShowWindowMessageBox(const char*, const char*, char* reason, uint32_t capacity) {
    return DescribeWindowSystem(reason, capacity);
}

uintptr_t ArrowPointer() { return 0; }
uintptr_t CrossPointer() { return 0; }
uintptr_t SetPointer(uintptr_t) { return 0; }
uintptr_t CurrentPointer() { return 0; }
// Keeps no display count: hiding twice gives -1 both times, and one show gives 0.
int32_t ShowPointer(bool show) { return show ? 0 : -1; }
bool MovePointer(int32_t, int32_t) { return false; }

uintptr_t GetInputContext(uintptr_t) { return 0; }
void ReleaseInputContext(uintptr_t, uintptr_t) {}
bool GetInputOpenStatus(uintptr_t) { return false; }
bool SetInputOpenStatus(uintptr_t, bool) { return false; }
bool GetInputConversion(uintptr_t, uint32_t*, uint32_t*) { return false; }
bool SetInputConversion(uintptr_t, uint32_t, uint32_t) { return false; }
bool SetCompositionWindow(uintptr_t, uint32_t, int32_t, int32_t) { return false; }
bool GetCompositionWindow(uintptr_t, uint32_t*, int32_t*, int32_t*) { return false; }
uintptr_t GetInputMethodWindow(uintptr_t) { return 0; }
bool KeyboardLayoutIsInputMethod() { return false; }
uintptr_t CurrentKeyboardLayout() { return 0; }
bool SimulateInputHotKey(uintptr_t, uint32_t) { return false; }

}  // namespace os
}  // namespace keel
