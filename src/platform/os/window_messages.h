// The window message numbers and message values the library uses, as the
// Windows user interface defines them. Every backend of the windowing seam
// (src/platform/os/os_window.h) speaks these numbers; portable code names them
// through this header, as it may include no OS header.
#pragma once

#include <cstdint>

namespace keel {
namespace wm {

enum : uint32_t {
    CREATE = 0x0001,
    DESTROY = 0x0002,
    MOVE = 0x0003,
    SIZE = 0x0005,
    ACTIVATE = 0x0006,
    SETFOCUS = 0x0007,
    KILLFOCUS = 0x0008,
    PAINT = 0x000F,
    CLOSE = 0x0010,
    QUIT = 0x0012,
    ACTIVATEAPP = 0x001C,
    SETCURSOR = 0x0020,
    WINDOWPOSCHANGING = 0x0046,
    WINDOWPOSCHANGED = 0x0047,
    COPYDATA = 0x004A,
    INPUTLANGCHANGEREQUEST = 0x0050,
    INPUTLANGCHANGE = 0x0051,
    NCCALCSIZE = 0x0083,
    NCHITTEST = 0x0084,
    NCPAINT = 0x0085,
    NCACTIVATE = 0x0086,
    KEYFIRST = 0x0100,
    KEYDOWN = 0x0100,
    KEYUP = 0x0101,
    CHAR_MESSAGE = 0x0102,
    SYSKEYDOWN = 0x0104,
    SYSKEYUP = 0x0105,
    SYSCHAR = 0x0106,
    KEYLAST = 0x0108,
    SYSCOMMAND = 0x0112,
    TIMER = 0x0113,
    MOUSEFIRST = 0x0200,
    MOUSEMOVE = 0x0200,
    LBUTTONDOWN = 0x0201,
    LBUTTONUP = 0x0202,
    LBUTTONDBLCLK = 0x0203,
    RBUTTONDOWN = 0x0204,
    RBUTTONUP = 0x0205,
    RBUTTONDBLCLK = 0x0206,
    MBUTTONDOWN = 0x0207,
    MBUTTONUP = 0x0208,
    MBUTTONDBLCLK = 0x0209,
    MOUSEWHEEL = 0x020A,
    XBUTTONDOWN = 0x020B,
    XBUTTONUP = 0x020C,
    XBUTTONDBLCLK = 0x020D,
    MOUSELAST = 0x020D,
    SIZING = 0x0214,
    MOVING = 0x0216,
    IME_NOTIFY = 0x0282,
    IME_CONTROL = 0x0283,
    IME_CHAR = 0x0286,
    MOUSEHOVER = 0x02A1,
    USER = 0x0400,
};

// Values carried by some of the messages above.
enum : uint32_t {
    HT_CLIENT = 1,             // WM_SETCURSOR / WM_NCHITTEST: the client area
    HT_CAPTION = 2,            // the title bar
    SC_KEY_MENU = 0xF100,      // WM_SYSCOMMAND: the keyboard asks for the menu
    SIZE_MINIMIZED = 1,        // WM_SIZE wParam
    IMN_SET_CONVERSION_MODE = 6,  // WM_IME_NOTIFY wParam
    IMN_SET_OPEN_STATUS = 8,
    IMC_OPEN_STATUS_WINDOW = 0x22,  // WM_IME_CONTROL wParam
    CFS_POINT_STYLE = 2,       // composition window style: at a point
    IME_HOTKEY_TOGGLE = 0x10,  // toggles between input-method and plain input
    VK_ALT = 0x12,             // the Alt key
};

}  // namespace wm
}  // namespace keel
