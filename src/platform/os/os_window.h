// Windowing services of the operating-system seam: window classes, the one
// main window, its message queue and window procedure, the mouse pointer and
// the input method of the window.
//
// Both backends speak Windows' message numbers and conventions: a window
// procedure receives (window, message, wParam, lParam); posted messages wait
// in the thread's queue, sent messages call the procedure at once; default
// processing is what the platform does for a message nobody handled. The
// Win32 backend is the real user interface; the SDL backend (POSIX) makes a
// real window and turns its events into the same messages, and keeps the
// input method's conversion and sentence modes as its own state.
//
// Threads: every call but DescribeWindowSystem belongs to the thread that
// created the window. Handles are 0 when there is none.
#pragma once

#include <cstdint>

namespace keel {
namespace os {

// The window procedure: the result goes back to the sender (or is dropped for
// posted messages).
typedef intptr_t (*WindowProcedure)(uintptr_t window, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam);

// One message taken from the queue.
struct WindowMessage {
    uintptr_t window;  // 0 for thread messages such as WM_QUIT
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

struct WindowClassDesc {
    const char* className;
    uint32_t style;  // class style bits (CS_DBLCLKS 0x0008 makes double clicks)
    WindowProcedure procedure;
    uintptr_t instance;  // module the class belongs to
    int32_t iconId;      // resource id of the icon; 0 for none
};

struct WindowCreateDesc {
    uint32_t exStyle;
    const char* className;
    const char* title;
    uint32_t style;
    int32_t x, y, width, height;
    uintptr_t instance;
};

// Whether windows can be made here; when not, reason (capacity bytes, may be
// null) says why, for test skips and messages. Any thread.
bool DescribeWindowSystem(char* reason, uint32_t capacity);

// Registers a window class with the standard arrow pointer and a black
// background. Returns the class atom, 0 on failure (no window system, a
// class of that name exists already).
uint16_t RegisterAppWindowClass(const WindowClassDesc* desc);
// Removes a class registered by this process; false when there is none.
bool UnregisterAppWindowClass(const char* className, uintptr_t instance);

// Creates a top-level window of a registered class. Returns 0 on failure.
uintptr_t CreateAppWindow(const WindowCreateDesc* desc);
// Shows the window's current state and gives it the keyboard focus.
void UpdateAppWindow(uintptr_t window);
void FocusAppWindow(uintptr_t window);
// Destroys the window: sends WM_DESTROY, then the handle becomes invalid.
// False for an unknown handle.
bool DestroyAppWindow(uintptr_t window);
// False for 0 and for destroyed windows.
bool IsAppWindow(uintptr_t window);
// Moves and sizes the window's outer rectangle (screen coordinates).
bool PlaceAppWindow(uintptr_t window, int32_t x, int32_t y, int32_t width, int32_t height);
// The client area's top left corner in screen coordinates and its size.
bool GetClientRectOnScreen(uintptr_t window, int32_t* x, int32_t* y, int32_t* width,
                           int32_t* height);

// Takes one message without waiting; false when none is waiting. Messages
// sent by other parts of the system are delivered inside this call.
bool PeekAppMessage(WindowMessage* out);
// Waits until a message arrives or timeoutMs milliseconds have passed
// (returns at once when one is waiting).
void WaitAppMessage(uint32_t timeoutMs);
// Turns key presses into character messages, then calls the procedure.
intptr_t TranslateAndDispatch(const WindowMessage* message);
// Queues a message; false for an unknown window.
bool PostWindowMessage(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Calls the window's procedure at once; 0 for an unknown window.
intptr_t SendWindowMessage(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Queues WM_QUIT with code; it arrives once no other message is waiting.
void PostQuit(int32_t code);
// Default processing of a message.
intptr_t DefaultWindowProcedure(uintptr_t window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam);
// True while the window's menu (the system menu) is being shown.
bool InMenuMode(uintptr_t window);

// Shows text in a modal message box with an OK button and the information
// icon, owned by the main window when one exists, and waits for the user.
// caption null gives the system's default caption. False when no box could
// be shown (no display, the window system refused); reason (capacity bytes,
// may be null) then says why, in the window system's words where it gives
// any, and the caller reports the text another way.
bool ShowWindowMessageBox(const char* caption, const char* text, char* reason, uint32_t capacity);

// ---- Pointer ----------------------------------------------------------------

// The standard arrow pointer, for SetPointer.
uintptr_t ArrowPointer();
// The standard crosshair pointer: a second shape, for hosts and tests that
// show a pointer of their own. 0 where there is no window system.
uintptr_t CrossPointer();
// Sets the pointer shown over the window; 0 hides it. Returns the previous one.
uintptr_t SetPointer(uintptr_t pointer);
// The pointer now set; 0 while hidden.
uintptr_t CurrentPointer();
// Adds one to (show) or takes one from the pointer's display counter; the
// pointer shows while the counter is 0 or more. Returns the new counter.
int32_t ShowPointer(bool show);
// Moves the pointer to a point in screen coordinates.
bool MovePointer(int32_t x, int32_t y);

// ---- Input method -------------------------------------------------------------

// The input context of window; 0 when it has none. Every context taken must be
// given back with ReleaseInputContext.
uintptr_t GetInputContext(uintptr_t window);
void ReleaseInputContext(uintptr_t window, uintptr_t context);
// Open status; setting it notifies the window (WM_IME_NOTIFY, wParam 8) at
// once when it changes.
bool GetInputOpenStatus(uintptr_t context);
bool SetInputOpenStatus(uintptr_t context, bool open);
// Conversion and sentence modes; setting them notifies the window
// (WM_IME_NOTIFY, wParam 6) at once when they change.
bool GetInputConversion(uintptr_t context, uint32_t* conversion, uint32_t* sentence);
bool SetInputConversion(uintptr_t context, uint32_t conversion, uint32_t sentence);
// Composition window style and position in client coordinates.
bool SetCompositionWindow(uintptr_t context, uint32_t style, int32_t x, int32_t y);
bool GetCompositionWindow(uintptr_t context, uint32_t* style, int32_t* x, int32_t* y);
// The input method's own default window of window; 0 when there is none.
uintptr_t GetInputMethodWindow(uintptr_t window);
// Whether the calling thread's keyboard layout has an input method.
bool KeyboardLayoutIsInputMethod();
// The calling thread's keyboard layout.
uintptr_t CurrentKeyboardLayout();
// Performs an input-method hot key (0x10 toggles between input-method and
// plain input) on window; false when the system has no such hot key.
bool SimulateInputHotKey(uintptr_t window, uint32_t hotKey);

}  // namespace os
}  // namespace keel
