// AppWindow: class registration, window creation, the message loop and the
// message table of the one main window.
#include "keel/client/app_window.h"

#include "platform/check.h"
#include "platform/fixed_string.h"
#include "platform/os/os_identity.h"
#include "platform/os/os_window.h"
#include "platform/os/window_messages.h"

namespace keel {

namespace {

const char kClassSuffix[] = "_Keel0";
static_assert(sizeof(kClassSuffix) - 1 == APP_WINDOW_CLASS_SUFFIX_LENGTH, "suffix length");

AppWindow* g_instance = nullptr;
uint8_t g_hoverRepeat = 0;

enum : uint32_t { kClassStyleDoubleClicks = 0x0008, kMainWindowExStyle = 0x00040000,
                  kMainWindowStyle = 0x10CA0080 };

intptr_t AppWindowProcedure(uintptr_t window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam) {
    if (g_instance == nullptr) return os::DefaultWindowProcedure(window, message, wParam, lParam);
    return g_instance->HandleWindowMessage(window, message, wParam, lParam);
}

// The name and the class suffix must fit className; longer names are refused.
bool NameFits(const char* name) {
    uint32_t length = 0;
    while (length <= APP_WINDOW_NAME_MAX && name[length] != '\0') ++length;
    return length <= APP_WINDOW_NAME_MAX;
}

bool IsKeyboardMessage(uint32_t m) { return m >= wm::KEYFIRST && m <= wm::KEYLAST; }
bool IsMouseMessage(uint32_t m) { return m >= wm::MOUSEFIRST && m <= wm::MOUSELAST; }

// Messages that reach OnMessage and then always get default processing.
bool IsNotifyThenDefault(uint32_t m) {
    switch (m) {
    case wm::SETFOCUS: case wm::KILLFOCUS:
    case wm::WINDOWPOSCHANGING: case wm::WINDOWPOSCHANGED:
    case wm::COPYDATA: case wm::NCHITTEST: case wm::NCACTIVATE:
    case wm::SIZING:
        return true;
    default:
        return IsKeyboardMessage(m);
    }
}

// Messages whose default processing OnMessage may skip by returning non-zero.
bool IsSwallowable(uint32_t m) {
    return m == wm::INPUTLANGCHANGEREQUEST || m == wm::NCCALCSIZE || m == wm::NCPAINT ||
           m == wm::IME_NOTIFY;
}

bool IsPlacementMessage(uint32_t m) { return m == wm::MOVE || m == wm::SIZE || m == wm::MOVING; }

}  // namespace

AppWindow::AppWindow()
    : cursorVisible(1), active(1), minimizedSince(0), hwnd(0), hoverDelay(0), hoverState(0),
      lastMouseLParam(0), lastMouseWParam(0), iconId(0), classInstance_(0),
      classRegistered_(false), libraryPointer_(0), libraryChosePointer_(false) {
    className[0] = '\0';
    title[0] = '\0';
    g_instance = this;
}

// A window still open is destroyed with default processing only: the derived
// part of the object is gone, and no WM_QUIT may be left behind for a later
// loop. The class goes too, so that a later instance can register it again.
AppWindow::~AppWindow() {
    if (g_instance == this) g_instance = nullptr;
    if (hwnd != 0 && os::IsAppWindow(hwnd)) os::DestroyAppWindow(hwnd);
    if (classRegistered_) os::UnregisterAppWindowClass(className, classInstance_);
}

bool AppWindow::Create(InstanceHandle instance, const char* name, int32_t icon) {
    KEEL_CHECK(name != nullptr, false);
    iconId = icon;
    KEEL_CHECK(NameFits(name), false);
    CopyText(title, name);
    CopyText(className, name);
    AppendText(className, kClassSuffix);
    if (RegisterWindowClass(instance) == 0) return false;
    return CreateMainWindow(instance);
}

uint16_t AppWindow::RegisterWindowClass(InstanceHandle instance) {
    os::WindowClassDesc desc;
    desc.className = className;
    desc.style = kClassStyleDoubleClicks;
    desc.procedure = AppWindowProcedure;
    desc.instance = instance;
    desc.iconId = iconId;
    uint16_t atom = os::RegisterAppWindowClass(&desc);
    if (atom != 0) {
        classInstance_ = instance;
        classRegistered_ = true;
    }
    return atom;
}

bool AppWindow::CreateMainWindow(InstanceHandle instance) {
    os::WindowCreateDesc desc = {kMainWindowExStyle, className, title, kMainWindowStyle,
                                 0, 0, 0, 0, instance};
    hwnd = os::CreateAppWindow(&desc);
    if (hwnd == 0) return false;
    os::UpdateAppWindow(hwnd);
    os::FocusAppWindow(hwnd);
    return true;
}

// Waits for the next message, but never past the moment the hover check has
// something to do, so that hover messages come while the pointer rests (no
// message arrives then) on every platform alike.
int32_t AppWindow::OnIdle() {
    os::WaitAppMessage(IdleWait());
    return 1;
}

uint32_t AppWindow::IdleWait() const {
    if (hoverDelay == 0 || hoverState == 2) return APP_WINDOW_IDLE_WAIT_MS;
    if (hoverState < 2) return 0;  // the next pass moves the hover cycle on
    uint32_t waited = os::MonotonicMilliseconds() - hoverState;
    if (waited >= hoverDelay) return 0;
    uint32_t left = hoverDelay - waited;
    return left < APP_WINDOW_IDLE_WAIT_MS ? left : APP_WINDOW_IDLE_WAIT_MS;
}

int32_t AppWindow::OnMessage(uint32_t, MessageWParam, MessageLParam) { return 0; }

int32_t AppWindow::Run() {
    KEEL_CHECK(hwnd != 0, -1);
    int32_t exitCode = 0;
    for (;;) {
        os::WindowMessage msg;
        if (os::PeekAppMessage(&msg)) {
            if (msg.message == wm::QUIT) {
                exitCode = static_cast<int32_t>(msg.wParam);
                break;
            }
            os::TranslateAndDispatch(&msg);
            continue;
        }
        CheckHover();
        if (OnIdle() == 0) os::PostWindowMessage(hwnd, wm::CLOSE, 0, 0);
    }
    hwnd = 0;
    return exitCode;
}

void AppWindow::SetCursorVisible(int32_t visible) { cursorVisible = visible; }

void AppWindow::SetHoverDelay(uint32_t ms) { hoverDelay = ms; }

bool AppWindow::MoveMainWindow(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (hwnd == 0) return false;
    return os::PlaceAppWindow(hwnd, x, y, width, height);
}

WindowHandle AppWindow::GetMainWindowHandle() {
    AppWindow* instance = g_instance;
    return instance != nullptr ? instance->hwnd : 0;
}

void AppWindow::CheckHover() {
    if (hoverState == 1) {
        hoverState = 0;
    } else if (hoverState == 0) {
        if (hoverDelay == 0) return;
        uint32_t now = os::MonotonicMilliseconds();
        hoverState = now < 3 ? 3 : now;
    } else if (hoverState == 2) {
        if (++g_hoverRepeat < 7) return;
        g_hoverRepeat = 0;
        OnMessage(wm::MOUSEHOVER, static_cast<uint32_t>(lastMouseWParam), lastMouseLParam);
    } else if (os::MonotonicMilliseconds() - hoverState >= hoverDelay) {
        OnMessage(wm::MOUSEHOVER, static_cast<uint32_t>(lastMouseWParam), lastMouseLParam);
        hoverState = 2;
    }
}

intptr_t AppWindow::HandleWindowMessage(WindowHandle window, uint32_t message,
                                        MessageWParam wParam, MessageLParam lParam) {
    if (IsMouseMessage(message)) {
        lastMouseWParam = static_cast<int32_t>(wParam);
        lastMouseLParam = static_cast<int32_t>(lParam);
        hoverState = 1;
        OnMessage(message, wParam, lParam);
    } else if (IsNotifyThenDefault(message)) {
        OnMessage(message, wParam, lParam);
    } else if (IsSwallowable(message)) {
        if (OnMessage(message, wParam, lParam) != 0) return 0;
    } else if (IsPlacementMessage(message)) {
        minimizedSince = wParam == 1 ? os::MonotonicMilliseconds() : 0;
        OnMessage(message, wParam, lParam);
    } else if (message == wm::DESTROY) {
        os::PostQuit(0);
    } else if (message == wm::CLOSE) {
        if (OnMessage(message, wParam, lParam) != 0) return 0;
        os::DestroyAppWindow(window);
    } else if (message == wm::ACTIVATEAPP) {
        active = static_cast<int32_t>(wParam);
        OnMessage(message, wParam, lParam);
    } else if (message == wm::SETCURSOR) {
        return HandleSetCursor(window, wParam, lParam);
    } else if (message == wm::SYSCOMMAND) {
        if ((wParam & 0xFFF0) == wm::SC_KEY_MENU) return 0;
        OnMessage(message, wParam, lParam);
    } else if (message == wm::IME_CHAR) {
        return OnMessage(message, wParam, lParam);
    }
    return os::DefaultWindowProcedure(window, message, wParam, lParam);
}

// Hides the pointer over the client area while the application is active and
// the program asked for it. Otherwise the pointer over the client area is the
// host's: default processing (the class's arrow, or the frame's pointers)
// runs only when the handler returns 0 and the pointer is not one the host
// set: over the frame, or while the pointer is still the one the library
// itself chose last (hidden, or set by an earlier default processing).
intptr_t AppWindow::HandleSetCursor(WindowHandle window, MessageWParam wParam,
                                    MessageLParam lParam) {
    bool overClient = (lParam & 0xFFFF) == wm::HT_CLIENT;
    if (cursorVisible == 0 && active != 0 && overClient) {
        os::SetPointer(0);
        libraryPointer_ = 0;
        libraryChosePointer_ = true;
        return 1;
    }
    if (OnMessage(wm::SETCURSOR, wParam, lParam) != 0) return 1;
    bool stillTheLibrarys = libraryChosePointer_ && os::CurrentPointer() == libraryPointer_;
    if (overClient && !stillTheLibrarys) return 1;
    os::DefaultWindowProcedure(window, wm::SETCURSOR, wParam, lParam);
    libraryPointer_ = os::CurrentPointer();
    libraryChosePointer_ = true;
    return 1;
}

}  // namespace keel
