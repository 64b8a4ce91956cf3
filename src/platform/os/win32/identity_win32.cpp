// Win32 backend of the host identity seam (see src/platform/os/os_identity.h):
// GetAdaptersInfo (bound at link time, or loaded from iphlpapi.dll when the
// caller asks), the multimedia millisecond timer, SetLocalTime, and the window
// backend's message box.
#include "platform/os/os_identity.h"

#include "platform/os/os_window.h"
#include "platform/os/win32/windows_api.h"

#include <iphlpapi.h>
#include <mmsystem.h>
#include <winsock2.h>

#include <cstdlib>
#include <cstring>

namespace keel {
namespace os {

namespace {

// Must match the signature and calling convention of GetAdaptersInfo, because the address from
// GetProcAddress is cast to it unchecked.
typedef DWORD(WINAPI* GetAdaptersInfoFunction)(PIP_ADAPTER_INFO, PULONG);

int32_t CountAdapters(const IP_ADAPTER_INFO* first) {
    int32_t n = 0;
    for (const IP_ADAPTER_INFO* a = first; a != nullptr; a = a->Next) ++n;
    return n;
}

// Copies one system record into a plain Adapter that holds no pointers into the system's list, so
// that list can be freed afterwards.
void FillAdapter(const IP_ADAPTER_INFO* info, Adapter* adapter) {
    memset(adapter, 0, sizeof *adapter);
    uint32_t length = info->AddressLength;
    // An address longer than the array is dropped whole, not cut: a partial hardware address would
    // identify nothing.
    if (length > ADAPTER_ADDRESS_MAX) length = 0;
    memcpy(adapter->address, info->Address, length);
    adapter->addressLength = length;
    for (const IP_ADDR_STRING* ip = &info->IpAddressList; ip != nullptr && adapter->ipCount < ADAPTER_IPV4_MAX;
         ip = ip->Next)
        adapter->ip[adapter->ipCount++] = static_cast<uint32_t>(inet_addr(ip->IpAddress.String));
    if (adapter->ipCount == 0) adapter->ipCount = 1;  // 0.0.0.0
}

// Asks for the size, fetches the list and copies it out.
AdapterQuery FetchAdapters(GetAdaptersInfoFunction getAdaptersInfo, AdapterList* out) {
    ULONG size = 0;
    // With no buffer, the overflow error is the expected answer and brings the size. Any other
    // result, including a host without adapters, counts as Failed.
    if (getAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return AdapterQuery::Failed;
    auto* buffer = static_cast<IP_ADAPTER_INFO*>(malloc(size));
    if (buffer == nullptr) return AdapterQuery::Failed;
    // The list may have grown since the size was asked; the call then fails and is not tried
    // again.
    if (getAdaptersInfo(buffer, &size) != NO_ERROR) {
        free(buffer);
        return AdapterQuery::Failed;
    }
    int32_t n = CountAdapters(buffer);
    out->items = static_cast<Adapter*>(calloc(static_cast<size_t>(n), sizeof(Adapter)));
    if (out->items == nullptr) {
        free(buffer);
        return AdapterQuery::Failed;
    }
    // The count doubles as the write index, so it must be 0 on entry; ListAdapters sees to that.
    for (const IP_ADAPTER_INFO* a = buffer; a != nullptr; a = a->Next) FillAdapter(a, &out->items[out->count++]);
    free(buffer);
    return AdapterQuery::Listed;
}

}  // namespace

// On Listed the caller owns the items and gives them back through FreeAdapterList. NoService is
// reported only when loading at run time, for a missing library or function.
AdapterQuery ListAdapters(bool loadAtRunTime, AdapterList* out) {
    out->items = nullptr;
    out->count = 0;
    if (!loadAtRunTime) return FetchAdapters(GetAdaptersInfo, out);
    HMODULE library = LoadLibraryA("iphlpapi.dll");
    if (library == nullptr) return AdapterQuery::NoService;
    auto function = reinterpret_cast<GetAdaptersInfoFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "GetAdaptersInfo")));
    AdapterQuery result = function != nullptr ? FetchAdapters(function, out) : AdapterQuery::NoService;
    // Unloaded only after the fetch is done; the copied items come from this module's own heap and
    // outlive the library.
    FreeLibrary(library);
    return result;
}

void FreeAdapterList(AdapterList* list) {
    free(list->items);
    list->items = nullptr;
    list->count = 0;
}

// Wraps to 0 after 2^32 ms, about 49.7 days. Unsigned subtraction still gives the right span
// across the wrap: 5 - 0xFFFFFFFB is 10.
uint32_t MonotonicMilliseconds() { return static_cast<uint32_t>(timeGetTime()); }

bool SetLocalDateTime(const LocalDateTime* time) {
    if (time == nullptr) return false;
    SYSTEMTIME st;
    st.wYear = time->year;
    st.wMonth = time->month;
    // SetLocalTime ignores the day of the week and derives it from the date.
    st.wDayOfWeek = time->dayOfWeek;
    st.wDay = time->day;
    st.wHour = time->hour;
    st.wMinute = time->minute;
    st.wSecond = time->second;
    st.wMilliseconds = time->milliseconds;
    return SetLocalTime(&st) != 0;
}

// Whether the process token lists the system-time privilege (SetLocalTime
// enables it for the call when it is held).
bool MayChangeClock() {
    // The number behind a privilege name is assigned by the running system, so it is looked up
    // instead of being a constant.
    LUID wanted;
    if (!LookupPrivilegeValueA(nullptr, "SeSystemtimePrivilege", &wanted)) return false;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    // Meant to fail: it only reports the size needed. If size stays 0, nothing is allocated and
    // the answer is false.
    GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
    auto* privileges = static_cast<TOKEN_PRIVILEGES*>(size > 0 ? malloc(size) : nullptr);
    bool held = false;
    if (privileges != nullptr && GetTokenInformation(token, TokenPrivileges, privileges, size, &size)) {
        for (DWORD i = 0; i < privileges->PrivilegeCount && !held; ++i) {
            const LUID& luid = privileges->Privileges[i].Luid;
            held = luid.LowPart == wanted.LowPart && luid.HighPart == wanted.HighPart;
        }
    }
    free(privileges);
    CloseHandle(token);
    return held;
}

// The window backend's box with the system's caption ("Error").
bool ShowMessageText(const char* text, char* reason, uint32_t capacity) {
    return ShowWindowMessageBox(nullptr, text, reason, capacity);
}

}  // namespace os
}  // namespace keel
