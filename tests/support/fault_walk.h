// Walks every file operation of a save: the save is run once to count its
// writes, flushes, syncs and renames (the seam's counted fault hook), then
// once more per operation with that one failing as on a full disk.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/os/os.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace keel_test {

// setUp() puts the old file in place before each run; save() returns the
// saver's result; check(n, result) looks at what run n left (n 0 is the
// clean run). Returns the number of operations a clean save made.
template <typename SetUp, typename Save, typename Check>
int32_t ForEachFault(SetUp setUp, Save save, Check check) {
    setUp();
    keel::os::FailNthFileOperation(0, 0);
    bool clean = save();
    int32_t count = keel::os::FileOperationCount();
    check(0, clean);
    EXPECT_TRUE(clean);
    EXPECT_GT(count, 0);
    for (int32_t n = 1; n <= count; ++n) {
        setUp();
        keel::os::FailNthFileOperation(n, 0);
        bool result = save();
        keel::os::FailNthFileOperation(0, 0);
        check(n, result);
    }
    return count;
}

// Files in folder whose names end in ".keel-new": temporaries left behind.
inline int LeftTemporaries(const std::filesystem::path& folder) {
    int n = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        if (name.size() > 9 && name.compare(name.size() - 9, 9, ".keel-new") == 0) ++n;
    }
    return n;
}

#ifndef _WIN32
// Runs op in a child process that ends as if killed just before its file
// operation n (0: not at all), with exit code 77; writes the number of file
// operations it made to countFile unless that is empty. Returns the child's
// exit code (-1 when it did not exit).
inline int RunKilledAt(int32_t n, const std::function<bool()>& op, const std::string& countFile) {
    pid_t child = fork();
    if (child == 0) {
        keel::os::FailNthFileOperation(n, 77);
        bool ok = op();
        if (!countFile.empty()) {
            FILE* f = fopen(countFile.c_str(), "w");
            if (f != nullptr) {
                fprintf(f, "%d", keel::os::FileOperationCount());
                fclose(f);
            }
        }
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace keel_test
