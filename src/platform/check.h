// The library's one check convention: a broken precondition or a failed
// internal check writes an assertion report (log level 7 with the expression
// text, the line number and the function's name) and takes the function's
// failure exit. The process goes on.
#pragma once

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
