// keel input-method control for the game window.
//
// Decides when the system's input method (the composition window for
// Chinese, Japanese or Korean text) may be open on the main window of
// AppWindow: opens and closes it, saves the conversion mode on Close and
// restores it on the next Open, keeps the composition window at a point, and
// while locked undoes every attempt by the user to open the input method or
// switch the input language. The host's window procedure (AppWindow's
// OnMessage) hands every message to HandleMessage first.
//
// Every operation takes the main window's input context and gives it back
// before it returns; with no main window or no context they do nothing.
//
// Threads: only the thread that owns the main window may use the object.
// Ownership: the host owns the object; the most recently constructed one is
// the current instance until it is destroyed.
#pragma once

#include <cstdint>

#include "keel/client/app_window.h"
#include "keel/export.h"

namespace keel {

enum : uint32_t {
    IME_LOCKED_CONVERSION = 0x20,  // conversion mode while the input method is held closed
    IME_LOCKED_SENTENCE = 0,
};

class KEEL_API InputMethodControl {
public:
    InputMethodControl();
    ~InputMethodControl();
    InputMethodControl(const InputMethodControl&) = delete;
    InputMethodControl& operator=(const InputMethodControl&) = delete;

    // The current instance, or null.
    static InputMethodControl* GetCurrent();

    // Enables handling and unlocks.
    void Reset();
    void EnableHandling();
    void DisableHandling();
    // While locked the input method stays closed and language changes are refused.
    void Lock();
    // Unlocks and clears the close request.
    void Unlock();

    // The open status on the main window; 0 when there is no input context.
    int IsOpen();
    // Opens the input method, restoring the conversion mode a Close saved.
    void Open();
    // Closes the input method, saving its conversion mode, and sets the
    // locked conversion mode.
    void Close();
    // Keeps the composition window at (x, y) in client coordinates.
    void SetCompositionPosition(int x, int y);
    // Asks the next Open to switch to an input-method keyboard layout when the
    // current layout has none.
    void RequestLayoutSwitch();
    // Returns non-zero when message was handled and must not reach default
    // processing; 0 otherwise and whenever handling is disabled.
    int HandleMessage(WindowHandle window, uint32_t message, MessageWParam wParam,
                      MessageLParam lParam);

    // Read-only views of the state, for the host.
    bool IsLocked() const { return locked; }
    bool IsHandlingEnabled() const { return enabled; }
    bool IsCloseRequested() const { return closeRequested; }

private:
    void SetOpenStatusUnlocked(uintptr_t context, bool open);

    bool locked;
    bool enabled;
    bool conversionSaved;
    bool closeRequested;
    uint32_t savedConversion;
    uint32_t savedSentence;
    bool switchLayoutRequested;
    int32_t compositionX;
    int32_t compositionY;
};

}  // namespace keel
