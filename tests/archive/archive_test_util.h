// Helpers of the archive tests: log capture and archives in a temp folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "archive_writer.h"
#include "keel/platform/log.h"
#include "platform/log_internal.h"
#include "temp_folder.h"

namespace keel_test {

// Log lines written while fn runs (to standard error only).
template <typename Fn>
std::string LogOf(Fn fn) {
    keel::LogParams p{};
    std::snprintf(p.directory, sizeof p.directory, "unused");
    std::snprintf(p.name, sizeof p.name, "archive");
    p.outputs = keel::LOG_TO_STDERR;
    keel::LogInit(&p);
    testing::internal::CaptureStderr();
    fn();
    std::string out = testing::internal::GetCapturedStderr();
    keel::LogResetForTest();
    return out;
}

inline bool HasAssert(const std::string& log) { return log.find("assertion failed") != std::string::npos; }
inline bool HasError(const std::string& log) { return log.find("ERROR") != std::string::npos; }

}  // namespace keel_test
