// ShowMessage: formats into a fixed buffer (cut, never overrun) and hands the
// text to the platform's message box.
#include <cstdarg>
#include <cstdio>

#include "keel/platform/identity.h"
#include "platform/identity_internal.h"
#include "platform/os/os_identity.h"

namespace keel {

namespace {

enum : int32_t { kMessageSize = 1024 };

void (*g_messageSink)(const char*) = nullptr;

}  // namespace

void SetMessageSinkForTest(void (*sink)(const char* text)) { g_messageSink = sink; }

void ShowMessage(const char* format, ...) {
    char text[kMessageSize];
    text[0] = '\0';
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    if (g_messageSink != nullptr)
        g_messageSink(text);
    else
        os::ShowMessageText(text);
}

void ShowMessageFixed(const char* a, const char* b) {
    ShowMessage("%s: %s", a != nullptr ? a : "", b != nullptr ? b : "");
}

}  // namespace keel
