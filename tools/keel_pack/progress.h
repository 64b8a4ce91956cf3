// Progress of long create, add and extract runs on standard error: files,
// bytes and rate, redrawn a few times a second, only on a terminal.
#pragma once

#include <chrono>

#include "keel/package/package_set.h"

namespace keel_pack {

class Progress {
public:
    Progress(bool show, bool verbose, const char* verb);
    // Hooks the display to the set's progress callback.
    void Attach(keel::PackageSet* set);
    // Ends the display line, with the totals when it was shown.
    void Finish();
    int32_t files() const { return files_; }

private:
    static void Callback(const keel::PackProgress* progress, void* user);
    void Update(const keel::PackProgress* progress);
    void Draw();

    bool show_;
    bool verbose_;
    const char* verb_;
    bool drawn_ = false;
    int32_t files_ = 0;
    int64_t bytes_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace keel_pack
