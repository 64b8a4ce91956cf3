// The log lines a piece of code writes, captured from standard error.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "keel/platform/log.h"
#include "platform/log_internal.h"

namespace keel_test {

// Runs fn with the log sending every line to standard error only, and
// returns what it wrote; the log is reset afterwards.
template <typename Fn>
std::string LogOf(Fn fn) {
    keel::LogParams p{};
    std::snprintf(p.directory, sizeof p.directory, "unused");
    std::snprintf(p.name, sizeof p.name, "test");
    p.outputs = keel::LOG_TO_STDERR;
    keel::LogInit(&p);
    testing::internal::CaptureStderr();
    fn();
    std::string out = testing::internal::GetCapturedStderr();
    keel::LogResetForTest();
    return out;
}

}  // namespace keel_test
