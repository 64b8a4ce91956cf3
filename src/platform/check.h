// The library's one check convention: a broken precondition or a failed
// internal check writes an assertion report (log level 7 with the expression
// text, the line number and the function's name) and takes the function's
// failure exit. The process goes on.
#pragma once

#include <cstdio>

#include "keel/platform/log.h"

#define KEEL_REPORT_ASSERT(exprText) \
    ::keel::LogWrite(keel::LOG_LEVEL_ASSERT, KEEL_ASSERT_FORMAT, exprText, __LINE__, __func__)

// Returns failureValue from the calling function when expr is false.
#define KEEL_CHECK(expr, failureValue)        \
    do {                                      \
        if (!(expr)) {                        \
            KEEL_REPORT_ASSERT(#expr);        \
            return failureValue;              \
        }                                     \
    } while (0)

// The same for functions that return nothing.
#define KEEL_CHECK_VOID(expr)                 \
    do {                                      \
        if (!(expr)) {                        \
            KEEL_REPORT_ASSERT(#expr);        \
            return;                           \
        }                                     \
    } while (0)

// The same report naming the path a failed check was about, so that a miss
// can be traced to the file asked for.
inline void KeelReportAssertOnPath(const char* exprText, const char* path, int line, const char* func) {
    char text[512];
    snprintf(text, sizeof text, "%s, path %s", exprText, path != nullptr ? path : "(null)");
    ::keel::LogWrite(keel::LOG_LEVEL_ASSERT, KEEL_ASSERT_FORMAT, text, line, func);
}

#define KEEL_CHECK_PATH(expr, path, failureValue)                      \
    do {                                                               \
        if (!(expr)) {                                                 \
            KeelReportAssertOnPath(#expr, (path), __LINE__, __func__); \
            return failureValue;                                       \
        }                                                              \
    } while (0)
