// Win32 backend of the ANSI text seam (see src/platform/os/os_text.h): the
// system's conversions in its ANSI code page.
#include "platform/os/os_text.h"

#include "platform/os/win32/windows_api.h"

namespace keel {
namespace os {

static_assert(sizeof(wchar_t) == sizeof(uint16_t), "Windows wide characters are UTF-16 units");

bool SetAnsiCodePage(uint32_t codePage) { return codePage == GetACP(); }

uint32_t GetAnsiCodePage() { return GetACP(); }

int32_t AnsiToWide(const char* src, int32_t srcBytes, uint16_t* dest, int32_t destUnits, int* error) {
    *error = ERROR_INVALID_PARAMETER;
    if (src == nullptr || dest == nullptr || srcBytes <= 0 || destUnits <= 0) return 0;
    // Precomposed characters, glyphs for control bytes, fail on invalid input.
    const DWORD flags = MB_PRECOMPOSED | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
    int n = MultiByteToWideChar(CP_ACP, flags, src, srcBytes, reinterpret_cast<wchar_t*>(dest), destUnits);
    *error = n == 0 ? static_cast<int>(GetLastError()) : 0;
    return n;
}

int32_t WideToAnsi(const uint16_t* src, int32_t srcUnits, char* dest, int32_t destBytes, int* error) {
    *error = ERROR_INVALID_PARAMETER;
    if (src == nullptr || dest == nullptr || srcUnits <= 0 || destBytes <= 0) return 0;
    int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(src), srcUnits, dest, destBytes,
                                nullptr, nullptr);
    *error = n == 0 ? static_cast<int>(GetLastError()) : 0;
    return n;
}

}  // namespace os
}  // namespace keel
