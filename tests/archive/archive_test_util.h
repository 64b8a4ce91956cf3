// Helpers of the archive tests: log checks and archives in a temp folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "archive_writer.h"
#include "keel/platform/log.h"
#include "platform/log_internal.h"
#include "log_capture.h"
#include "temp_folder.h"

namespace keel_test {

inline bool HasAssert(const std::string& log) { return log.find("assertion failed") != std::string::npos; }
inline bool HasError(const std::string& log) { return log.find("ERROR") != std::string::npos; }

}  // namespace keel_test
