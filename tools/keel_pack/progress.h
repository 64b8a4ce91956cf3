// Progress of long create, add and extract runs on standard error, only on
// a terminal: once the total is known a percentage, bytes, rate and time
// left ("42% 67.1/159.0 MiB 20.6 MiB/s 0:04 left"), redrawn a few times a
// second on one line. Messages go on a fresh line (Interrupt first); off a
// terminal nothing is drawn and the command prints only its summary.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "keel/package/package_set.h"

namespace keel_pack {

class Progress {
public:
    Progress(bool show, bool verbose, const char* verb);
    // Hooks the display to the set's progress callback.
    void Attach(keel::PackageSet* set);
    // The bytes the whole run will handle (from the scan); 0 when unknown.
    void SetTotal(int64_t bytes) { total_ = bytes; }
    // One more file done (for runs the tool drives itself).
    void Advance(int64_t bytes, const char* name);
    // Clears the progress line, so that a message starts on a fresh line; it
    // is drawn again at the next update.
    void Interrupt();
    // Clears the progress line for good; the command prints its summary.
    void Finish();
    int32_t files() const { return files_; }

    // The progress line for bytes done of total after seconds.
    static std::string Line(const char* verb, int32_t files, int64_t bytes, int64_t total, double seconds);

private:
    static void Callback(const keel::PackProgress* progress, void* user);
    void Update(int32_t files, int64_t bytes, const char* name);
    void Draw();

    bool show_;
    bool verbose_;
    const char* verb_;
    size_t drawn_ = 0;  // length of the line on the screen, 0 when none
    int32_t files_ = 0;
    int64_t bytes_ = 0;
    int64_t total_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace keel_pack
