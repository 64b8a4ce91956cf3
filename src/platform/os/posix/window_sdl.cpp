// SDL2 backend of the window seam (see src/platform/os/os_window.h).
//
// Each window is a real SDL window; its events are turned into Windows
// message numbers with Windows' wParam and lParam layouts and wait in a
// queue of our own together with the posted messages. Default processing
// does what the Windows user interface does for the messages the library
// relies on: WM_CLOSE destroys the window, WM_SETCURSOR over the client area
// shows the class's arrow, Alt pressed and released alone asks for the system
// menu (which here only sets the menu state), a language change request
// switches the layout. The input method's open status drives SDL's text
// input and its composition position SDL's text-input rectangle; conversion
// and sentence modes, which SDL lacks, are state of the window kept here.
//
// The build compiles this file when KEEL_WITH_SDL2 is ON (the default on
// Linux) and window_headless.cpp instead when it is OFF.
#include "platform/os/os_window.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/fixed_string.h"
#include "platform/os/os.h"
#include "platform/os/window_messages.h"

namespace keel {
namespace os {

namespace {

// Runs application windows on SDL2 behind a Windows-style message model. PeekAppMessage drains
// SDL's events through the translators into one queue, and TranslateAndDispatch hands a message to
// its window's procedure, which can pass it on to DefaultWindowProcedure for the standard
// reactions. A class must be registered before a window can be created from it, and registering
// also makes sure SDL's video part is up. Window handles are the addresses of heap records and are
// looked up among the live windows before use. The shared state sits in one WindowSystem without a
// lock, so these calls belong on one thread; ShowWindowMessageBox reads two atomics instead and
// can run on another.
struct ClassRecord {
    char name[128];
    uint32_t style;
    WindowProcedure procedure;
    uintptr_t instance;
    uint16_t atom;
};

// The record's address is the handle given to callers, so a record must stay where it was
// allocated until DestroyAppWindow deletes it.
struct WindowRecord {
    SDL_Window* sdl;
    // SDL events name their window by this id, not by pointer; FindSdlWindow matches on it.
    uint32_t sdlId;
    // Procedure and style are copied from the class at creation, so unregistering the class does
    // not affect windows that exist already.
    WindowProcedure procedure;
    uint32_t classStyle;
    bool menuMode;       // the system menu was asked for
    bool altAlone;       // Alt is down and no other key came since
    bool imeOpen;
    uint32_t conversion;
    uint32_t sentence;
    uint32_t compositionStyle;
    int32_t compositionX, compositionY;
};

struct WindowSystem {
    int32_t videoState = 0;  // 0 not tried, 1 ready, -1 failed
    // Kept after a failed start, so later callers of DescribeWindowSystem still get the reason
    // although the start is not tried again.
    char failure[256] = "";
    std::vector<ClassRecord> classes;
    std::vector<WindowRecord*> windows;
    std::deque<WindowMessage> queue;
    // The quit request is a flag outside the queue; that is how PeekAppMessage can hold it back
    // until the queue is empty.
    bool quitPosted = false;
    int32_t quitCode = 0;
    uint16_t nextAtom = 0xC000;
    uintptr_t pointer = 0;     // 0 while hidden
    // Shows minus hides; the pointer is visible while this is 0 or more and a pointer shape is
    // set.
    int32_t pointerCounter = 0;
    SDL_Cursor* arrow = nullptr;
    SDL_Cursor* cross = nullptr;
    uintptr_t layout = 0x04090409;
    bool layoutIsInputMethod = false;
};

// The first window, which owns message boxes shown on its own thread (a box
// from another thread has no owner: the window could go while it shows).
std::atomic<SDL_Window*> g_boxOwner{nullptr};
// The thread that last created a window; ShowWindowMessageBox compares its own thread with it
// before using g_boxOwner.
std::atomic<uint32_t> g_windowThread{0};

WindowSystem& System() {
    static WindowSystem system;
    return system;
}

// Starts SDL's video part once; the library installs no signal handlers.
bool StartVideo(char* failure, size_t capacity) {
    if (getenv("DISPLAY") == nullptr && getenv("WAYLAND_DISPLAY") == nullptr) {
        CopyText(failure, capacity, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
        return false;
    }
    // SDL reads this hint while it starts its event handling, so it has to be set before the init
    // call.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        CopyText(failure, capacity, "SDL video could not start: ");
        AppendText(failure, capacity, SDL_GetError());
        return false;
    }
    return true;
}

// The outcome of the first call is final: success and failure are both remembered in videoState,
// and later calls return it without touching SDL.
bool EnsureVideo() {
    WindowSystem& s = System();
    if (s.videoState != 0) return s.videoState > 0;
    if (!StartVideo(s.failure, sizeof s.failure)) {
        s.videoState = -1;
        return false;
    }
    atexit(SDL_Quit);     // gives the display connection back at exit
    // While SDL's text input ran, TranslateAndDispatch would make no characters from key messages.
    SDL_StopTextInput();  // the input method starts closed
    s.arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    s.pointer = reinterpret_cast<uintptr_t>(s.arrow);
    s.videoState = 1;
    return true;
}

// The handle is compared with the live records and not dereferenced, so the handle of a destroyed
// window can be looked up without touching freed memory. Zero gives null.
WindowRecord* FindWindow(uintptr_t handle) {
    if (handle == 0) return nullptr;
    for (WindowRecord* w : System().windows)
        if (reinterpret_cast<uintptr_t>(w) == handle) return w;
    return nullptr;
}

// Gives null for events that were still waiting in SDL when their window was destroyed; the
// translators drop those.
WindowRecord* FindSdlWindow(uint32_t sdlId) {
    for (WindowRecord* w : System().windows)
        if (w->sdlId == sdlId) return w;
    return nullptr;
}

// The result points into the vector, so it is good only until a class is registered or
// unregistered.
ClassRecord* FindClass(const char* name) {
    for (ClassRecord& c : System().classes)
        if (strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

uintptr_t Handle(const WindowRecord* w) { return reinterpret_cast<uintptr_t>(w); }

// Packs x into the low and y into the high 16 bits, each cut to 16 bits. For example x = 10, y =
// -3 gives 0xFFFD000A. The step through int32_t extends the sign to 64 bits, as Windows does for
// an lParam.
intptr_t PackPoint(int32_t x, int32_t y) {
    uint32_t packed = (static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) << 16);
    return static_cast<intptr_t>(static_cast<int32_t>(packed));
}

void Queue(const WindowRecord* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    System().queue.push_back(WindowMessage{Handle(w), message, wParam, lParam});
}

// ---- Keyboard ------------------------------------------------------------------

struct KeyMapping {
    SDL_Keycode key;
    uint32_t virtualKey;
};

// Keys outside the contiguous ranges that VirtualKey computes. Left and right Shift, Ctrl and Alt
// share one code each, as does Enter on both parts of the keyboard.
const KeyMapping kKeys[] = {
    {SDLK_BACKSPACE, 0x08}, {SDLK_TAB, 0x09},     {SDLK_RETURN, 0x0D},   {SDLK_KP_ENTER, 0x0D},
    {SDLK_LSHIFT, 0x10},    {SDLK_RSHIFT, 0x10},  {SDLK_LCTRL, 0x11},    {SDLK_RCTRL, 0x11},
    {SDLK_LALT, 0x12},      {SDLK_RALT, 0x12},    {SDLK_PAUSE, 0x13},    {SDLK_CAPSLOCK, 0x14},
    {SDLK_ESCAPE, 0x1B},    {SDLK_SPACE, 0x20},   {SDLK_PAGEUP, 0x21},   {SDLK_PAGEDOWN, 0x22},
    {SDLK_END, 0x23},       {SDLK_HOME, 0x24},    {SDLK_LEFT, 0x25},     {SDLK_UP, 0x26},
    {SDLK_RIGHT, 0x27},     {SDLK_DOWN, 0x28},    {SDLK_INSERT, 0x2D},   {SDLK_DELETE, 0x2E},
    {SDLK_LGUI, 0x5B},      {SDLK_RGUI, 0x5C},    {SDLK_KP_MULTIPLY, 0x6A}, {SDLK_KP_PLUS, 0x6B},
    {SDLK_KP_MINUS, 0x6D},  {SDLK_KP_PERIOD, 0x6E}, {SDLK_KP_DIVIDE, 0x6F}, {SDLK_NUMLOCKCLEAR, 0x90},
    {SDLK_SCROLLLOCK, 0x91}, {SDLK_SEMICOLON, 0xBA}, {SDLK_EQUALS, 0xBB}, {SDLK_COMMA, 0xBC},
    {SDLK_MINUS, 0xBD},     {SDLK_PERIOD, 0xBE},  {SDLK_SLASH, 0xBF},    {SDLK_BACKQUOTE, 0xC0},
    {SDLK_LEFTBRACKET, 0xDB}, {SDLK_BACKSLASH, 0xDC}, {SDLK_RIGHTBRACKET, 0xDD}, {SDLK_QUOTE, 0xDE},
};

// Windows' virtual-key code of an SDL key; 0 for keys without one.
uint32_t VirtualKey(SDL_Keycode key) {
    // SDL's letter key codes are the lower-case ASCII characters, while Windows uses the
    // upper-case ones: SDLK_c becomes 'A' + 2 = 0x43.
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + static_cast<uint32_t>(key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uint32_t>(key);
    // F1 to F12 are contiguous in SDL, so F10 becomes 0x70 + 9 = 0x79, the value QueueKey tests
    // for.
    if (key >= SDLK_F1 && key <= SDLK_F12) return 0x70 + static_cast<uint32_t>(key - SDLK_F1);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return 0x61 + static_cast<uint32_t>(key - SDLK_KP_1);
    // In SDL keypad 0 comes after keypad 9, not before keypad 1, so the range above cannot cover
    // it.
    if (key == SDLK_KP_0) return 0x60;
    for (const KeyMapping& k : kKeys)
        if (k.key == key) return k.virtualKey;
    return 0;
}

// WM_KEYDOWN/UP, or their WM_SYS forms while Alt is held without Ctrl (and
// for F10), with Windows' lParam: repeat count, scan code, Alt, previous
// state, transition.
void QueueKey(const SDL_KeyboardEvent& e) {
    WindowRecord* w = FindSdlWindow(e.windowID);
    uint32_t vk = VirtualKey(e.keysym.sym);
    if (w == nullptr || vk == 0) return;
    bool down = e.type == SDL_KEYDOWN;
    // When Alt itself is released the modifier state may no longer contain it, so the key is
    // tested as well; otherwise the release would arrive as a plain WM_KEYUP and TrackAltKey would
    // miss it.
    bool alt = (e.keysym.mod & KMOD_ALT) != 0 || vk == wm::VK_ALT;
    bool sys = (alt && (e.keysym.mod & KMOD_CTRL) == 0) || vk == 0x79;
    uint32_t lParam = 1 | ((static_cast<uint32_t>(e.keysym.scancode) & 0xFF) << 16);
    if (alt) lParam |= 1u << 29;
    // The previous state counts as down for a repeated press and for any release.
    if (e.repeat != 0 || !down) lParam |= 1u << 30;
    if (!down) lParam |= 1u << 31;
    uint32_t message = down ? (sys ? wm::SYSKEYDOWN : wm::KEYDOWN) : (sys ? wm::SYSKEYUP : wm::KEYUP);
    // A release has bit 31 set, so its lParam is negative once the sign is extended to 64 bits.
    Queue(w, message, vk, static_cast<intptr_t>(static_cast<int32_t>(lParam)));
}

// Decodes one UTF-8 sequence at *p; returns the code point, 0xFFFD for bad input.
uint32_t NextCodePoint(const unsigned char*& p) {
    uint32_t c = *p++;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // A continuation byte with no lead byte before it: one byte is consumed, so the caller's loop
    // still advances.
    if (c >= 0x80 && extra == 0) return 0xFFFD;
    c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
    for (; extra > 0; --extra) {
        // The offending byte is left unread. It may start the next character or be the terminating
        // zero, which must not be skipped or QueueText would run past the end of the text.
        if ((*p & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (*p++ & 0x3F);
    }
    return c;
}

// Composed text: plain ASCII as WM_CHAR, everything else as WM_IME_CHAR with
// one UTF-16 unit each, as the input method delivers it.
void QueueText(const SDL_TextInputEvent& e) {
    WindowRecord* w = FindSdlWindow(e.windowID);
    if (w == nullptr) return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(e.text);
    while (*p != 0) {
        uint32_t c = NextCodePoint(p);
        if (c < 0x80) {
            Queue(w, wm::CHAR_MESSAGE, c, 1);
        } else if (c < 0x10000) {
            Queue(w, wm::IME_CHAR, c, 1);
        } else {
            // Above 0xFFFF the character goes out as two messages, high surrogate first. For
            // U+1F600 the remainder is 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 +
            // 0x200 = 0xDE00.
            c -= 0x10000;
            Queue(w, wm::IME_CHAR, 0xD800 + (c >> 10), 1);
            Queue(w, wm::IME_CHAR, 0xDC00 + (c & 0x3FF), 1);
        }
    }
}

// ---- Mouse -------------------------------------------------------------------

uint32_t MouseKeys(uint32_t buttons) {
    uint32_t keys = 0;
    if (buttons & SDL_BUTTON_LMASK) keys |= 0x0001;
    if (buttons & SDL_BUTTON_RMASK) keys |= 0x0002;
    if (buttons & SDL_BUTTON_MMASK) keys |= 0x0010;
    if (buttons & SDL_BUTTON_X1MASK) keys |= 0x0020;
    if (buttons & SDL_BUTTON_X2MASK) keys |= 0x0040;
    SDL_Keymod mod = SDL_GetModState();
    if (mod & KMOD_SHIFT) keys |= 0x0004;
    if (mod & KMOD_CTRL) keys |= 0x0008;
    return keys;
}

// The pointer is over the client area: Windows asks for the pointer shape first.
void QueueSetCursor(WindowRecord* w, uint32_t mouseMessage) {
    // The low half of lParam tells DefaultWindowProcedure that the pointer is over the client
    // area; the high half carries the mouse message that follows.
    Queue(w, wm::SETCURSOR, Handle(w), static_cast<intptr_t>(wm::HT_CLIENT | (mouseMessage << 16)));
}

void QueueMotion(const SDL_MouseMotionEvent& e) {
    WindowRecord* w = FindSdlWindow(e.windowID);
    if (w == nullptr) return;
    QueueSetCursor(w, wm::MOUSEMOVE);
    Queue(w, wm::MOUSEMOVE, MouseKeys(e.state), PackPoint(e.x, e.y));
}

void QueueButton(const SDL_MouseButtonEvent& e) {
    WindowRecord* w = FindSdlWindow(e.windowID);
    if (w == nullptr) return;
    bool down = e.type == SDL_MOUSEBUTTONDOWN;
    // Without bit 0x0008 in the class style the second click of a pair is reported as an ordinary
    // press.
    bool twice = down && e.clicks == 2 && (w->classStyle & 0x0008) != 0;
    uint32_t base, xButton = 0;
    switch (e.button) {
    case SDL_BUTTON_LEFT: base = wm::LBUTTONDOWN; break;
    case SDL_BUTTON_RIGHT: base = wm::RBUTTONDOWN; break;
    case SDL_BUTTON_MIDDLE: base = wm::MBUTTONDOWN; break;
    case SDL_BUTTON_X1: base = wm::XBUTTONDOWN; xButton = 1; break;
    case SDL_BUTTON_X2: base = wm::XBUTTONDOWN; xButton = 2; break;
    default: return;
    }
    // In Windows' numbering the release follows the press by 1 and the double click by 2, for each
    // button alike.
    uint32_t message = base + (twice ? 2 : down ? 0 : 1);
    // A click leaves menu mode as soon as the event is translated, before the window's procedure
    // sees the message.
    if (down) w->menuMode = false;
    QueueSetCursor(w, message);
    Queue(w, message, MouseKeys(SDL_GetMouseState(nullptr, nullptr)) | (xButton << 16),
          PackPoint(e.x, e.y));
}

void QueueWheel(const SDL_MouseWheelEvent& e) {
    WindowRecord* w = FindSdlWindow(e.windowID);
    if (w == nullptr || e.y == 0) return;
    // One wheel notch counts 120. SDL marks a reversed wheel instead of changing its sign, so the
    // sign is turned back here.
    int32_t delta = (e.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.y : e.y) * 120;
    int x = 0, y = 0;
    // Unlike the other mouse messages, the wheel message carries screen coordinates, hence the
    // global position.
    SDL_GetGlobalMouseState(&x, &y);
    uint32_t keys = MouseKeys(SDL_GetMouseState(nullptr, nullptr));
    // The delta fills the high half of wParam: one notch down is -120, which becomes 0xFF880000
    // after the shift.
    Queue(w, wm::MOUSEWHEEL, keys | (static_cast<uint32_t>(delta) << 16), PackPoint(x, y));
}

// ---- Window events --------------------------------------------------------------

void QueueSize(WindowRecord* w, uint32_t kind) {
    int width = 0, height = 0;
    SDL_GetWindowSize(w->sdl, &width, &height);
    Queue(w, wm::SIZE, kind, kind == wm::SIZE_MINIMIZED ? 0 : PackPoint(width, height));
}

void QueueWindowEvent(const SDL_WindowEvent& e) {
    WindowRecord* w = FindSdlWindow(e.windowID);
    if (w == nullptr) return;
    switch (e.event) {
    case SDL_WINDOWEVENT_MOVED: Queue(w, wm::MOVE, 0, PackPoint(e.data1, e.data2)); break;
    // SDL sends this for resizes by the user and by the program alike. Its separate RESIZED event
    // falls to the default, which keeps one resize from being reported twice.
    case SDL_WINDOWEVENT_SIZE_CHANGED: QueueSize(w, 0); break;
    case SDL_WINDOWEVENT_MINIMIZED: QueueSize(w, wm::SIZE_MINIMIZED); break;
    case SDL_WINDOWEVENT_MAXIMIZED: QueueSize(w, 2); break;
    case SDL_WINDOWEVENT_RESTORED: QueueSize(w, 0); break;
    case SDL_WINDOWEVENT_EXPOSED: Queue(w, wm::PAINT, 0, 0); break;
    case SDL_WINDOWEVENT_CLOSE: Queue(w, wm::CLOSE, 0, 0); break;
    // On gain the application is activated before the window gets the focus; on loss the order is
    // reversed.
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        Queue(w, wm::ACTIVATEAPP, 1, 0);
        Queue(w, wm::SETFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        Queue(w, wm::KILLFOCUS, 0, 0);
        Queue(w, wm::ACTIVATEAPP, 0, 0);
        w->menuMode = false;
        break;
    default: break;
    }
}

void TranslateEvent(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN: case SDL_KEYUP: QueueKey(e.key); break;
    case SDL_TEXTINPUT: QueueText(e.text); break;
    case SDL_MOUSEMOTION: QueueMotion(e.motion); break;
    case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: QueueButton(e.button); break;
    case SDL_MOUSEWHEEL: QueueWheel(e.wheel); break;
    case SDL_WINDOWEVENT: QueueWindowEvent(e.window); break;
    default: break;  // SDL_QUIT: each window's close arrives as WM_CLOSE
    }
}

// Translates everything SDL has waiting in one go. Messages posted earlier stay ahead of the input
// in the queue, and before the video start there is nothing to poll.
void PumpEvents() {
    if (System().videoState <= 0) return;
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) TranslateEvent(e);
}

// TranslateMessage's part for keys while no text input runs: the character of
// the key, for the keys that have one without a keyboard layout's help.
uint32_t KeyCharacter(uint32_t vk) {
    // Shift and Caps Lock are read when the key message is dispatched, not when the key was
    // pressed.
    bool shift = (SDL_GetModState() & KMOD_SHIFT) != 0;
    bool caps = (SDL_GetModState() & KMOD_CAPS) != 0;
    // Shift and Caps Lock cancel each other out. With neither, 0x41 becomes 0x61, the lower-case
    // letter.
    if (vk >= 'A' && vk <= 'Z') return shift != caps ? vk : vk + ('a' - 'A');
    // A digit with Shift gives no character, because the symbol on that key depends on the
    // keyboard layout.
    if ((vk >= '0' && vk <= '9' && !shift) || vk == 0x20) return vk;
    if (vk == 0x08 || vk == 0x09 || vk == 0x0D || vk == 0x1B) return vk;
    return 0;
}

// Calls the procedure directly, so the application can swallow the request; menuMode changes only
// when the message reaches DefaultWindowProcedure.
void SendMenuRequest(WindowRecord* w) {
    if (w->procedure != nullptr) w->procedure(Handle(w), wm::SYSCOMMAND, wm::SC_KEY_MENU, 0);
}

// Alt pressed and released with no key between asks for the system menu.
void TrackAltKey(WindowRecord* w, uint32_t message, uintptr_t vk) {
    bool alt = vk == wm::VK_ALT;
    if (message == wm::SYSKEYDOWN || message == wm::KEYDOWN) {
        // Repeated Alt presses keep the flag set. Alt pressed with Ctrl held arrives as plain
        // WM_KEYDOWN and clears it, as does any other key.
        w->altAlone = alt && (message == wm::SYSKEYDOWN);
        if (!alt) w->menuMode = false;
    } else if (message == wm::SYSKEYUP && alt && w->altAlone) {
        // Cleared before the call, because the procedure may destroy the window and w must not be
        // touched afterwards.
        w->altAlone = false;
        SendMenuRequest(w);
    }
}

// A new layout's input method starts without the old composition position.
void ChangeLayout(WindowRecord* w, intptr_t layout) {
    System().layout = static_cast<uintptr_t>(layout);
    w->compositionStyle = 0;
    w->compositionX = 0;
    w->compositionY = 0;
    if (w->procedure != nullptr)
        w->procedure(Handle(w), wm::INPUTLANGCHANGE, 0, layout);
}

// Runs the procedure at once rather than through the queue. It may destroy the window, so callers
// do not use w after this.
void Notify(WindowRecord* w, uint32_t what) {
    if (w->procedure != nullptr) w->procedure(Handle(w), wm::IME_NOTIFY, what, 0);
}

void ApplyTextInputRect(const WindowRecord* w) {
    SDL_Rect rect = {w->compositionX, w->compositionY, 1, 1};
    SDL_SetTextInputRect(&rect);
}

}  // namespace

// Starts the video part if nobody has yet. When it is ready the reason is set to an empty text.
bool DescribeWindowSystem(char* reason, uint32_t capacity) {
    bool ready = EnsureVideo();
    if (reason != nullptr && capacity > 0) CopyText(reason, capacity, ready ? "" : System().failure);
    return ready;
}

// Returns 0 for incomplete descriptions, a name already taken, a name CopyText refuses, or when
// there is no video. The atom is drawn after these checks, so a refusal uses none up.
uint16_t RegisterAppWindowClass(const WindowClassDesc* desc) {
    if (desc == nullptr || desc->className == nullptr || desc->procedure == nullptr) return 0;
    if (!EnsureVideo() || FindClass(desc->className) != nullptr) return 0;
    ClassRecord c;
    if (!CopyText(c.name, desc->className)) return 0;
    c.style = desc->style;
    c.procedure = desc->procedure;
    c.instance = desc->instance;
    c.atom = System().nextAtom++;
    System().classes.push_back(c);
    return c.atom;
}

// Existing windows keep working, as they hold their own copy of the procedure. className must not
// be null.
bool UnregisterAppWindowClass(const char* className, uintptr_t) {
    std::vector<ClassRecord>& classes = System().classes;
    for (size_t i = 0; i < classes.size(); ++i) {
        if (strcmp(classes[i].name, className) != 0) continue;
        classes.erase(classes.begin() + static_cast<ptrdiff_t>(i));
        return true;
    }
    return false;
}

uintptr_t CreateAppWindow(const WindowCreateDesc* desc) {
    if (desc == nullptr || desc->className == nullptr) return 0;
    // A class can be found only if its registration passed EnsureVideo, so video needs no check
    // here.
    ClassRecord* c = FindClass(desc->className);
    if (c == nullptr) return 0;
    uint32_t flags = (desc->style & 0x10000000) != 0 ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    // Sizes of zero or less are raised to 1.
    SDL_Window* sdl = SDL_CreateWindow(desc->title != nullptr ? desc->title : "", desc->x, desc->y,
                                       desc->width > 0 ? desc->width : 1,
                                       desc->height > 0 ? desc->height : 1, flags);
    if (sdl == nullptr) return 0;
    WindowRecord* w = new WindowRecord{sdl, SDL_GetWindowID(sdl), c->procedure, c->style, false,
                                       false, false, 0, 0, 0, 0, 0};
    System().windows.push_back(w);
    // The oldest living window owns message boxes, so creating a second one does not change the
    // owner.
    g_boxOwner.store(System().windows.front()->sdl);
    g_windowThread.store(CurrentThreadId());
    return Handle(w);
}

void UpdateAppWindow(uintptr_t window) {
    if (WindowRecord* w = FindWindow(window)) Queue(w, wm::PAINT, 0, 0);
}

void FocusAppWindow(uintptr_t window) {
    if (WindowRecord* w = FindWindow(window)) SDL_RaiseWindow(w->sdl);
}

// The procedure gets WM_DESTROY while the window is still listed, so it can still use the handle.
// Messages left in the queue are not removed here; PeekAppMessage drops them later.
bool DestroyAppWindow(uintptr_t window) {
    WindowRecord* w = FindWindow(window);
    if (w == nullptr) return false;
    if (w->procedure != nullptr) w->procedure(window, wm::DESTROY, 0, 0);
    std::vector<WindowRecord*>& windows = System().windows;
    for (size_t i = 0; i < windows.size(); ++i)
        if (windows[i] == w) windows.erase(windows.begin() + static_cast<ptrdiff_t>(i));
    // The owner moves on before the SDL window goes, so that g_boxOwner does not keep a pointer to
    // a destroyed window.
    g_boxOwner.store(windows.empty() ? nullptr : windows.front()->sdl);
    SDL_DestroyWindow(w->sdl);
    delete w;
    return true;
}

bool IsAppWindow(uintptr_t window) { return FindWindow(window) != nullptr; }

bool PlaceAppWindow(uintptr_t window, int32_t x, int32_t y, int32_t width, int32_t height) {
    WindowRecord* w = FindWindow(window);
    if (w == nullptr || width <= 0 || height <= 0) return false;
    SDL_SetWindowSize(w->sdl, width, height);
    SDL_SetWindowPosition(w->sdl, x, y);
    return true;
}

bool GetClientRectOnScreen(uintptr_t window, int32_t* x, int32_t* y, int32_t* width,
                           int32_t* height) {
    WindowRecord* w = FindWindow(window);
    if (w == nullptr) return false;
    int px = 0, py = 0, pw = 0, ph = 0;
    SDL_GetWindowPosition(w->sdl, &px, &py);
    SDL_GetWindowSize(w->sdl, &pw, &ph);
    if (x != nullptr) *x = px;
    if (y != nullptr) *y = py;
    if (width != nullptr) *width = pw;
    if (height != nullptr) *height = ph;
    return true;
}

// Posted and input messages in arrival order; messages of windows destroyed
// meanwhile are dropped; WM_QUIT once nothing else waits.
bool PeekAppMessage(WindowMessage* out) {
    WindowSystem& s = System();
    PumpEvents();
    while (!s.queue.empty()) {
        WindowMessage m = s.queue.front();
        s.queue.pop_front();
        // Messages with window 0 belong to no window and always pass.
        if (m.window != 0 && FindWindow(m.window) == nullptr) continue;
        *out = m;
        return true;
    }
    if (!s.quitPosted) return false;
    // The request is used up, so one PostQuit yields one WM_QUIT. The code passes through
    // uint32_t: -1 arrives as 0xFFFFFFFF, not extended to 64 bits.
    s.quitPosted = false;
    *out = WindowMessage{0, wm::QUIT, static_cast<uintptr_t>(static_cast<uint32_t>(s.quitCode)), 0};
    return true;
}

void WaitAppMessage(uint32_t timeoutMs) {
    WindowSystem& s = System();
    // Returns at once when PeekAppMessage already has something to give, and also without video,
    // where there is no event to wait for.
    if (!s.queue.empty() || s.quitPosted || s.videoState <= 0) return;
    // With a null event SDL leaves what it found in its own queue, where the next PeekAppMessage
    // picks it up. The limit keeps large timeouts from turning negative as an int.
    SDL_WaitEventTimeout(nullptr, static_cast<int>(timeoutMs < 0x7FFFFFFFu ? timeoutMs : 0x7FFFFFFFu));
}

intptr_t TranslateAndDispatch(const WindowMessage* message) {
    if (message == nullptr) return 0;
    WindowRecord* w = FindWindow(message->window);
    if (w == nullptr || w->procedure == nullptr) return 0;
    bool keyDown = message->message == wm::KEYDOWN || message->message == wm::SYSKEYDOWN;
    // While text input runs, characters come from SDL through QueueText; making them here as well
    // would double them.
    if (keyDown && !SDL_IsTextInputActive()) {
        uint32_t c = KeyCharacter(static_cast<uint32_t>(message->wParam));
        uint32_t charMessage = message->message == wm::KEYDOWN ? wm::CHAR_MESSAGE : wm::SYSCHAR;
        // Queued before the procedure runs, because that call may destroy the window and w with
        // it. The character joins the end of the queue, behind messages already waiting.
        if (c != 0) Queue(w, charMessage, c, message->lParam);
    }
    return w->procedure(message->window, message->message, message->wParam, message->lParam);
}

bool PostWindowMessage(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (window != 0 && FindWindow(window) == nullptr) return false;
    System().queue.push_back(WindowMessage{window, message, wParam, lParam});
    return true;
}

// Bypasses the queue: the procedure runs before this returns, ahead of messages posted earlier.
intptr_t SendWindowMessage(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    WindowRecord* w = FindWindow(window);
    if (w == nullptr || w->procedure == nullptr) return 0;
    return w->procedure(window, message, wParam, lParam);
}

// A second call before delivery replaces the code and does not add another WM_QUIT.
void PostQuit(int32_t code) {
    System().quitPosted = true;
    System().quitCode = code;
}

intptr_t DefaultWindowProcedure(uintptr_t window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam) {
    WindowRecord* w = FindWindow(window);
    if (w == nullptr) return 0;
    switch (message) {
    case wm::CLOSE: DestroyAppWindow(window); return 0;
    case wm::SETCURSOR:  // the class's arrow, and the frame's arrow elsewhere
        SetPointer(ArrowPointer());
        return (lParam & 0xFFFF) == wm::HT_CLIENT ? 1 : 0;
    case wm::NCHITTEST: return wm::HT_CLIENT;
    case wm::KEYDOWN: case wm::SYSKEYDOWN: case wm::SYSKEYUP:
        TrackAltKey(w, message, wParam);
        return 0;
    case wm::SYSCOMMAND:
        // The low four bits of the command are ignored, as Windows reserves them for itself.
        if ((wParam & 0xFFF0) == wm::SC_KEY_MENU) w->menuMode = true;
        // Goes through the window's procedure instead of destroying the window here, so the
        // application can still refuse to close.
        if ((wParam & 0xFFF0) == 0xF060) SendWindowMessage(window, wm::CLOSE, 0, 0);
        return 0;
    case wm::INPUTLANGCHANGEREQUEST: ChangeLayout(w, lParam); return 0;
    default: return 0;
    }
}

// Set by the menu command in DefaultWindowProcedure; cleared by a mouse press, by loss of focus,
// or by a key other than Alt that reaches TrackAltKey.
bool InMenuMode(uintptr_t window) {
    WindowRecord* w = FindWindow(window);
    return w != nullptr && w->menuMode;
}

// Any thread: SDL's message box needs no started video part. SDL tries each
// of its window systems in turn and keeps the last one's error, so the reason
// names the displays it was given as well.
bool ShowWindowMessageBox(const char* caption, const char* text, char* reason, uint32_t capacity) {
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if (x11 == nullptr && wayland == nullptr) {
        if (reason != nullptr && capacity > 0)
            CopyText(reason, capacity, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
        return false;
    }
    SDL_Window* owner = g_windowThread.load() == CurrentThreadId() ? g_boxOwner.load() : nullptr;
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption != nullptr ? caption : "Error",
                                 text != nullptr ? text : "", owner) == 0)
        return true;
    if (reason != nullptr && capacity > 0)
        snprintf(reason, capacity, "SDL could not show a message box (DISPLAY=%s, WAYLAND_DISPLAY=%s): %s",
                 x11 != nullptr ? x11 : "(unset)", wayland != nullptr ? wayland : "(unset)", SDL_GetError());
    return false;
}

// ---- Pointer ----------------------------------------------------------------

uintptr_t ArrowPointer() {
    EnsureVideo();
    return reinterpret_cast<uintptr_t>(System().arrow);
}

uintptr_t CrossPointer() {
    WindowSystem& s = System();
    if (!EnsureVideo()) return 0;
    // Created on first use and kept. If creation fails, 0 is returned and the next call tries
    // again.
    if (s.cross == nullptr) s.cross = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    return reinterpret_cast<uintptr_t>(s.cross);
}

namespace {

// Hiding has two independent causes, pointer 0 and a negative counter, so either one is enough to
// hide it.
void ApplyPointer() {
    WindowSystem& s = System();
    if (s.videoState <= 0) return;
    if (s.pointer != 0) SDL_SetCursor(reinterpret_cast<SDL_Cursor*>(s.pointer));
    SDL_ShowCursor(s.pointer != 0 && s.pointerCounter >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace

uintptr_t SetPointer(uintptr_t pointer) {
    uintptr_t previous = System().pointer;
    System().pointer = pointer;
    ApplyPointer();
    return previous;
}

uintptr_t CurrentPointer() { return System().pointer; }

// Calls add up: two hides from 0 give -2, and it takes two shows before the pointer is visible
// again.
int32_t ShowPointer(bool show) {
    System().pointerCounter += show ? 1 : -1;
    ApplyPointer();
    return System().pointerCounter;
}

bool MovePointer(int32_t x, int32_t y) {
    if (!EnsureVideo()) return false;
    return SDL_WarpMouseGlobal(x, y) == 0;
}

// ---- Input method -------------------------------------------------------------

uintptr_t GetInputContext(uintptr_t window) { return FindWindow(window) != nullptr ? window : 0; }

// An input context is the window handle itself, so there is nothing to give back.
void ReleaseInputContext(uintptr_t, uintptr_t) {}

bool GetInputOpenStatus(uintptr_t context) {
    WindowRecord* w = FindWindow(context);
    return w != nullptr && w->imeOpen;
}

bool SetInputOpenStatus(uintptr_t context, bool open) {
    WindowRecord* w = FindWindow(context);
    if (w == nullptr) return false;
    // Setting the same status again succeeds but sends no notification.
    if (w->imeOpen == open) return true;
    w->imeOpen = open;
    if (open) {
        // SDL has one text-input rectangle for the whole program, so this window's position is
        // applied again before input starts.
        ApplyTextInputRect(w);
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
    }
    Notify(w, wm::IMN_SET_OPEN_STATUS);
    return true;
}

bool GetInputConversion(uintptr_t context, uint32_t* conversion, uint32_t* sentence) {
    WindowRecord* w = FindWindow(context);
    if (w == nullptr) return false;
    if (conversion != nullptr) *conversion = w->conversion;
    if (sentence != nullptr) *sentence = w->sentence;
    return true;
}

bool SetInputConversion(uintptr_t context, uint32_t conversion, uint32_t sentence) {
    WindowRecord* w = FindWindow(context);
    if (w == nullptr) return false;
    if (w->conversion == conversion && w->sentence == sentence) return true;
    w->conversion = conversion;
    w->sentence = sentence;
    Notify(w, wm::IMN_SET_CONVERSION_MODE);
    return true;
}

// The position is stored per window as well, so that GetCompositionWindow can return it and a
// later opening can apply it again.
bool SetCompositionWindow(uintptr_t context, uint32_t style, int32_t x, int32_t y) {
    WindowRecord* w = FindWindow(context);
    if (w == nullptr) return false;
    w->compositionStyle = style;
    w->compositionX = x;
    w->compositionY = y;
    ApplyTextInputRect(w);
    return true;
}

bool GetCompositionWindow(uintptr_t context, uint32_t* style, int32_t* x, int32_t* y) {
    WindowRecord* w = FindWindow(context);
    if (w == nullptr) return false;
    if (style != nullptr) *style = w->compositionStyle;
    if (x != nullptr) *x = w->compositionX;
    if (y != nullptr) *y = w->compositionY;
    return true;
}

// SDL's input method has no window of its own.
uintptr_t GetInputMethodWindow(uintptr_t) { return 0; }

bool KeyboardLayoutIsInputMethod() { return System().layoutIsInputMethod; }

uintptr_t CurrentKeyboardLayout() { return System().layout; }

// Flips the flag KeyboardLayoutIsInputMethod reports; the layout value and the windows' open
// status stay as they are.
bool SimulateInputHotKey(uintptr_t window, uint32_t hotKey) {
    if (FindWindow(window) == nullptr || hotKey != wm::IME_HOTKEY_TOGGLE) return false;
    System().layoutIsInputMethod = !System().layoutIsInputMethod;
    return true;
}

}  // namespace os
}  // namespace keel
