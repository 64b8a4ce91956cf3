// ShowMessage: formats into a fixed buffer (cut, never overrun) and hands the
// text to the platform's message box. Where no box can be shown, the log says
// why and the text goes to standard error, so that it is never lost unsaid.
#include <cstdarg>
#include <cstdio>

#include "keel/platform/identity.h"
#include "keel/platform/log.h"
#include "platform/identity_internal.h"
#include "platform/os/os.h"
#include "platform/os/os_identity.h"

namespace keel {

namespace {

enum : int32_t { kMessageSize = 1024, kReasonSize = 256 };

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
    if (g_messageSink != nullptr) {
        g_messageSink(text);
        return;
    }
    char reason[kReasonSize];
    reason[0] = '\0';
    if (os::ShowMessageText(text, reason, sizeof reason)) return;
    LogWrite(LOG_LEVEL_ERROR, "no message box could be shown (%s); the message goes to standard error",
             reason[0] != '\0' ? reason : "no reason given");
    os::WriteStderr(text);
    os::WriteStderr("\n");
}

void ShowMessageFixed(const char* a, const char* b) {
    ShowMessage("%s: %s", a != nullptr ? a : "", b != nullptr ? b : "");
}

}  // namespace keel
