// keel application window: the base class of a game program's one main
// window.
//
// A program derives from AppWindow, overrides OnIdle and OnMessage, and calls
// Create and Run. Run is a non-blocking message loop: whenever no message is
// waiting it runs the hover check and calls OnIdle. The window's messages go
// through one table that decides which reach OnMessage and which get the
// platform's default processing. AppWindow can hide the mouse pointer over
// the client area while the application is active, and makes WM_MOUSEHOVER
// (0x02A1) messages once the pointer has rested for the hover delay.
//
// Message numbers, wParam and lParam follow Windows on every platform (the
// Linux build turns its window system's events into the same messages).
//
// Threads: one instance per process; the constructor records it. The window,
// Run and every handler belong to the thread that calls Run;
// GetMainWindowHandle may be called from any thread.
// Ownership: the window belongs to the instance; the handle stays valid until
// Run returns.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

typedef uintptr_t WindowHandle;    // a window; 0 for none
typedef uintptr_t InstanceHandle;  // the module that owns a window class
typedef uintptr_t MessageWParam;
typedef intptr_t MessageLParam;

enum : uint32_t {
    APP_WINDOW_CLASS_SUFFIX_LENGTH = 6,  // characters added to the name for the class name
    APP_WINDOW_NAME_MAX = 120,           // longest name Create accepts
    WM_MOUSEHOVER_MESSAGE = 0x02A1,
    APP_WINDOW_IDLE_WAIT_MS = 100,       // longest wait of the default OnIdle
};

class KEEL_API AppWindow {
public:
    AppWindow();
    virtual ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    // Stores iconId, sets title and className from name (className gets the
    // suffix), registers the class and creates the window. Returns false for
    // a null name or one longer than APP_WINDOW_NAME_MAX characters, when the
    // class cannot be registered, or when the window cannot be created.
    virtual bool Create(InstanceHandle instance, const char* name, int32_t iconId);
    // The message loop. Returns the exit code of WM_QUIT once it arrives, with
    // the window handle cleared; -1 at once when there is no window.
    virtual int32_t Run();

    // Registers className with double clicks, the window procedure, the icon
    // iconId, the arrow pointer and a black background. Returns the class
    // atom, 0 on failure.
    virtual uint16_t RegisterWindowClass(InstanceHandle instance);
    // Creates the visible main window (at 0,0, size 0), updates it and gives
    // it the focus. Returns false when it cannot be created.
    virtual bool CreateMainWindow(InstanceHandle instance);
    // Called whenever no message is waiting. Returns non-zero to keep
    // running; 0 closes the window through WM_CLOSE. The default waits for
    // the next message, at most APP_WINDOW_IDLE_WAIT_MS milliseconds and never
    // past the moment a hover message is due, and returns 1; it does the same
    // on every platform, so hover messages come while the pointer rests.
    virtual int32_t OnIdle();
    // The program's handler, called as the message table says. For WM_CLOSE
    // non-zero keeps the window; for the swallowable messages non-zero skips
    // default processing. The default returns 0.
    //
    // WM_SETCURSOR (0x0020) reaches the handler unless the library hides the
    // pointer (SetCursorVisible(0), application active, over the client
    // area). A handler that sets its own pointer there keeps it: over the
    // client area whatever it returns, over the frame by returning non-zero.
    // When the handler returns 0, default processing (the class's arrow, the
    // frame's pointers) runs only over the frame, or over the client area
    // while the pointer is still the one the library chose last (the pointer
    // it hid, or one an earlier default processing set), so a hidden pointer
    // shows again once hiding ends and a host's own pointer is never replaced.
    virtual int32_t OnMessage(uint32_t message, MessageWParam wParam, MessageLParam lParam);

    // 0 hides the pointer over the client area while the application is active.
    void SetCursorVisible(int32_t visible);
    // Milliseconds the pointer must rest before WM_MOUSEHOVER; 0 turns it off.
    void SetHoverDelay(uint32_t ms);

    // Moves and sizes the main window (its outer rectangle where the system
    // draws a frame). Returns false when there is no window or a size is not
    // positive.
    bool MoveMainWindow(int32_t x, int32_t y, int32_t width, int32_t height);

    // The instance's window, or 0 when there is no instance or no window.
    static WindowHandle GetMainWindowHandle();

    // The message table, for the window procedure. Returns what the
    // procedure returns to the system.
    intptr_t HandleWindowMessage(WindowHandle window, uint32_t message, MessageWParam wParam,
                                 MessageLParam lParam);
    // One pass of the hover check, run before each OnIdle.
    void CheckHover();

protected:
    char className[128];
    char title[128];
    int32_t cursorVisible;
    int32_t active;
    uint32_t minimizedSince;
    WindowHandle hwnd;
    uint32_t hoverDelay;
    uint32_t hoverState;
    int32_t lastMouseLParam;
    int32_t lastMouseWParam;
    int32_t iconId;

private:
    intptr_t HandleSetCursor(WindowHandle window, MessageWParam wParam, MessageLParam lParam);
    uint32_t IdleWait() const;

    InstanceHandle classInstance_;  // the module className was registered for
    bool classRegistered_;
    uintptr_t libraryPointer_;      // the pointer the library set last (0: hidden)
    bool libraryChosePointer_;      // whether libraryPointer_ holds one
};

}  // namespace keel
