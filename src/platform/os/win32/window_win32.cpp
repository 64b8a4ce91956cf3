// Win32 backend of the window seam (see src/platform/os/os_window.h): the
// system's window classes, message queue, DefWindowProc, cursor and the
// input-method (Imm) functions, called as they are.
#include "platform/os/os_window.h"

#include "platform/os/win32/windows_api.h"

#include <imm.h>

#include <cstdio>
#include <cstring>

#include "platform/fixed_string.h"
#include "platform/os/os.h"

namespace keel {
namespace os {

namespace {

// The seam's procedures use the default calling convention; the system
// calls a window procedure with its own. One system procedure serves every
// class registered here and finds the class's procedure by its atom.
struct ClassProcedure {
    ATOM atom;  // 0 for a free slot
    WindowProcedure procedure;
    // Kept because UnregisterAppWindowClass is given only a class name, never the atom, and has to
    // find the entry by it.
    char name[256];
};

// With all 16 slots taken, RegisterAppWindowClass returns 0 until a class is unregistered.
enum { kMaxClasses = 16 };
ClassProcedure g_classes[kMaxClasses];

// Reads the atom of the window's class, the same value RegisterClassA returned for it, and looks
// it up in g_classes. Null means the class has no entry here.
WindowProcedure ProcedureOf(HWND window) {
    ATOM atom = static_cast<ATOM>(GetClassWord(window, GCW_ATOM));
    // Free slots must be skipped explicitly: GetClassWord returns 0 on failure, which would
    // otherwise match one and return a null or leftover procedure.
    for (const ClassProcedure& c : g_classes)
        if (c.atom != 0 && c.atom == atom) return c.procedure;
    return nullptr;
}

LRESULT CALLBACK SystemWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowProcedure procedure = ProcedureOf(window);
    // Default handling rather than a plain 0, since a 0 answer to WM_NCCREATE makes window
    // creation fail.
    if (procedure == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    return procedure(reinterpret_cast<uintptr_t>(window), message, wParam, lParam);
}

HWND AsWindow(uintptr_t window) { return reinterpret_cast<HWND>(window); }
HIMC AsContext(uintptr_t context) { return reinterpret_cast<HIMC>(context); }

// Zero stands for the module of the process's executable. Registering, creating and unregistering
// all resolve the instance here, so the same value passed to each names the same class owner.
HINSTANCE InstanceOr(uintptr_t instance) {
    return instance != 0 ? reinterpret_cast<HINSTANCE>(instance) : GetModuleHandleA(nullptr);
}

}  // namespace

// Finds out by trying: the first call creates and destroys a probe window, and later calls reuse
// the stored answer. A failure is stored as well, so it is not retried. The reason buffer is
// optional and does not affect the result.
bool DescribeWindowSystem(char* reason, uint32_t capacity) {
    static int state = 0;  // 0 unknown, 1 windows can be made, -1 not
    if (state == 0) {
        // STATIC is a predefined system class, so the probe needs no registration, and without
        // WS_VISIBLE it does not appear on screen.
        HWND probe = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
        state = probe != nullptr ? 1 : -1;
        if (probe != nullptr) DestroyWindow(probe);
    }
    if (reason != nullptr && capacity > 0) {
        CopyText(reason, capacity, state > 0 ? "" : "no window system: a window could not be created");
    }
    return state > 0;
}

// Returns the class atom, or 0 on failure. The slot is found before the system is asked, so a full
// table cannot leave behind a system class without a procedure.
uint16_t RegisterAppWindowClass(const WindowClassDesc* desc) {
    if (desc == nullptr || desc->className == nullptr || desc->procedure == nullptr) return 0;
    ClassProcedure* slot = nullptr;
    for (ClassProcedure& c : g_classes)
        if (c.atom == 0 && slot == nullptr) slot = &c;
    if (slot == nullptr) return 0;
    HINSTANCE instance = InstanceOr(desc->instance);
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.style = desc->style;
    // The system gets the shared procedure; desc->procedure goes only into the slot, where
    // ProcedureOf finds it.
    wc.lpfnWndProc = SystemWindowProcedure;
    wc.hInstance = instance;
    // The id is a resource number carried in a pointer, of which only the low 16 bits are used:
    // 0x10065 would load icon 0x65.
    wc.hIcon = desc->iconId != 0
                   ? LoadIconA(instance, MAKEINTRESOURCEA(static_cast<WORD>(desc->iconId)))
                   : nullptr;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = desc->className;
    ATOM atom = RegisterClassA(&wc);
    if (atom == 0) return 0;
    // Filled only after registration succeeded, so a failure leaves the slot free.
    slot->atom = atom;
    slot->procedure = desc->procedure;
    CopyText(slot->name, desc->className);
    return atom;
}

// The system refuses while a window of the class still exists; the entry then stays, and those
// windows keep their procedure. Destroy the windows first.
bool UnregisterAppWindowClass(const char* className, uintptr_t instance) {
    if (className == nullptr || !UnregisterClassA(className, InstanceOr(instance))) return false;
    for (ClassProcedure& c : g_classes)
        if (c.atom != 0 && strcmp(c.name, className) == 0) c.atom = 0;
    return true;
}

// The class procedure already runs during this call, for WM_NCCREATE and WM_CREATE among others,
// before the caller has the handle. Width and height are those of the whole window, frame
// included.
uintptr_t CreateAppWindow(const WindowCreateDesc* desc) {
    if (desc == nullptr || desc->className == nullptr) return 0;
    HWND window = CreateWindowExA(desc->exStyle, desc->className, desc->title, desc->style,
                                  desc->x, desc->y, desc->width, desc->height, nullptr, nullptr,
                                  InstanceOr(desc->instance), nullptr);
    return reinterpret_cast<uintptr_t>(window);
}

void UpdateAppWindow(uintptr_t window) { UpdateWindow(AsWindow(window)); }

void FocusAppWindow(uintptr_t window) { SetFocus(AsWindow(window)); }

bool DestroyAppWindow(uintptr_t window) { return DestroyWindow(AsWindow(window)) != 0; }

bool IsAppWindow(uintptr_t window) { return window != 0 && IsWindow(AsWindow(window)) != 0; }

bool PlaceAppWindow(uintptr_t window, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return false;
    return MoveWindow(AsWindow(window), x, y, width, height, TRUE) != 0;
}

// The client rectangle starts at (0, 0), so the position comes from mapping that corner to the
// screen. A 640x480 client area whose corner lies at (108, 131) gives x 108, y 131, width 640,
// height 480. Outputs may be null, and none is written on failure.
bool GetClientRectOnScreen(uintptr_t window, int32_t* x, int32_t* y, int32_t* width,
                           int32_t* height) {
    RECT rect;
    POINT origin = {0, 0};
    if (!GetClientRect(AsWindow(window), &rect) || !ClientToScreen(AsWindow(window), &origin))
        return false;
    if (x != nullptr) *x = origin.x;
    if (y != nullptr) *y = origin.y;
    if (width != nullptr) *width = rect.right - rect.left;
    if (height != nullptr) *height = rect.bottom - rect.top;
    return true;
}

// Takes messages for any window of the calling thread, and those posted to the thread itself,
// whose window is 0. WM_QUIT also returns true, so the caller must look for it. False means an
// empty queue, with out untouched.
bool PeekAppMessage(WindowMessage* out) {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    out->window = reinterpret_cast<uintptr_t>(msg.hwnd);
    out->message = msg.message;
    out->wParam = msg.wParam;
    out->lParam = msg.lParam;
    return true;
}

// Input already in the queue ends the wait too, as with WaitMessage.
void WaitAppMessage(uint32_t timeoutMs) {
    MsgWaitForMultipleObjectsEx(0, nullptr, timeoutMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

intptr_t TranslateAndDispatch(const WindowMessage* message) {
    if (message == nullptr) return 0;
    MSG msg;
    memset(&msg, 0, sizeof msg);
    msg.hwnd = AsWindow(message->window);
    msg.message = message->message;
    msg.wParam = message->wParam;
    msg.lParam = message->lParam;
    // WindowMessage carries no time, so this takes that of the message the thread retrieved last;
    // it fits only if each message is dispatched before the next is peeked.
    msg.time = GetMessageTime();
    // Posts character messages for key presses to the queue; a later PeekAppMessage delivers them.
    TranslateMessage(&msg);
    return DispatchMessageA(&msg);
}

bool PostWindowMessage(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return PostMessageA(AsWindow(window), message, wParam, lParam) != 0;
}

intptr_t SendWindowMessage(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return SendMessageA(AsWindow(window), message, wParam, lParam);
}

// The quit message surfaces only once the queue holds no other posted messages, with code as its
// wParam.
void PostQuit(int32_t code) { PostQuitMessage(code); }

intptr_t DefaultWindowProcedure(uintptr_t window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam) {
    return DefWindowProcA(AsWindow(window), message, wParam, lParam);
}

bool InMenuMode(uintptr_t window) {
    GUITHREADINFO info;
    memset(&info, 0, sizeof info);
    // GetGUIThreadInfo fails unless the size is set.
    info.cbSize = sizeof info;
    DWORD thread = GetWindowThreadProcessId(AsWindow(window), nullptr);
    // A dead window yields thread 0, which GetGUIThreadInfo would take as the foreground thread
    // and so answer for the wrong one.
    if (thread == 0 || !GetGUIThreadInfo(thread, &info)) return false;
    return (info.flags & (GUI_INMENUMODE | GUI_SYSTEMMENUMODE | GUI_POPUPMENUMODE)) != 0;
}

// Owned by the foreground thread's active window, as the system's own
// message boxes are.
bool ShowWindowMessageBox(const char* caption, const char* text, char* reason, uint32_t capacity) {
    GUITHREADINFO info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    // Here thread 0 is meant: it selects the foreground thread. If the query fails, the box has no
    // owner.
    HWND owner = GetGUIThreadInfo(0, &info) ? info.hwndActive : nullptr;
    // Blocks until the user closes the box, while its own message loop keeps calling this thread's
    // window procedures.
    if (MessageBoxA(owner, text != nullptr ? text : "", caption, MB_OK | MB_ICONINFORMATION) != 0)
        return true;
    if (reason != nullptr && capacity > 0) {
        char system[256];
        ErrorText(LastError(), system, sizeof system);
        snprintf(reason, capacity, "MessageBox failed: %s", system);
    }
    return false;
}

// ---- Pointer ----------------------------------------------------------------

uintptr_t ArrowPointer() {
    return reinterpret_cast<uintptr_t>(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)));
}

uintptr_t CrossPointer() {
    return reinterpret_cast<uintptr_t>(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_CROSS)));
}

uintptr_t SetPointer(uintptr_t pointer) {
    return reinterpret_cast<uintptr_t>(SetCursor(reinterpret_cast<HCURSOR>(pointer)));
}

uintptr_t CurrentPointer() { return reinterpret_cast<uintptr_t>(GetCursor()); }

// The system keeps a counter and shows the pointer while it is at least 0; the new count is
// returned. From 0, two hides give -1 and -2, and one show then gives -1, still hidden.
int32_t ShowPointer(bool show) { return ShowCursor(show ? TRUE : FALSE); }

bool MovePointer(int32_t x, int32_t y) { return SetCursorPos(x, y) != 0; }

// ---- Input method -------------------------------------------------------------

uintptr_t GetInputContext(uintptr_t window) {
    // Each context obtained must go back through ReleaseInputContext with the same window.
    return reinterpret_cast<uintptr_t>(ImmGetContext(AsWindow(window)));
}

void ReleaseInputContext(uintptr_t window, uintptr_t context) {
    ImmReleaseContext(AsWindow(window), AsContext(context));
}

bool GetInputOpenStatus(uintptr_t context) { return ImmGetOpenStatus(AsContext(context)) != 0; }

bool SetInputOpenStatus(uintptr_t context, bool open) {
    return ImmSetOpenStatus(AsContext(context), open ? TRUE : FALSE) != 0;
}

// Either output may be null; both stay untouched on failure.
bool GetInputConversion(uintptr_t context, uint32_t* conversion, uint32_t* sentence) {
    DWORD c = 0, s = 0;
    if (!ImmGetConversionStatus(AsContext(context), &c, &s)) return false;
    if (conversion != nullptr) *conversion = c;
    if (sentence != nullptr) *sentence = s;
    return true;
}

bool SetInputConversion(uintptr_t context, uint32_t conversion, uint32_t sentence) {
    return ImmSetConversionStatus(AsContext(context), conversion, sentence) != 0;
}

bool SetCompositionWindow(uintptr_t context, uint32_t style, int32_t x, int32_t y) {
    COMPOSITIONFORM form;
    memset(&form, 0, sizeof form);
    form.dwStyle = style;
    form.ptCurrentPos.x = x;
    form.ptCurrentPos.y = y;
    return ImmSetCompositionWindow(AsContext(context), &form) != 0;
}

bool GetCompositionWindow(uintptr_t context, uint32_t* style, int32_t* x, int32_t* y) {
    COMPOSITIONFORM form;
    memset(&form, 0, sizeof form);
    if (!ImmGetCompositionWindow(AsContext(context), &form)) return false;
    if (style != nullptr) *style = form.dwStyle;
    if (x != nullptr) *x = form.ptCurrentPos.x;
    if (y != nullptr) *y = form.ptCurrentPos.y;
    return true;
}

uintptr_t GetInputMethodWindow(uintptr_t window) {
    return reinterpret_cast<uintptr_t>(ImmGetDefaultIMEWnd(AsWindow(window)));
}

bool KeyboardLayoutIsInputMethod() { return ImmIsIME(GetKeyboardLayout(0)) != 0; }

// Layouts belong to threads; 0 asks for the calling thread's.
uintptr_t CurrentKeyboardLayout() { return reinterpret_cast<uintptr_t>(GetKeyboardLayout(0)); }

bool SimulateInputHotKey(uintptr_t window, uint32_t hotKey) {
    return ImmSimulateHotKey(AsWindow(window), hotKey) != 0;
}

}  // namespace os
}  // namespace keel
