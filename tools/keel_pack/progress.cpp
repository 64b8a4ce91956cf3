/*
 * Draws and erases one progress line on standard error. Counts arrive as running totals through
 * Callback or as one file at a time through Advance, and both end in Update, which prints names in
 * verbose mode and redraws at most every 200 ms unless no line is on the screen. drawn_ ties the
 * parts together: it tells Draw how much old text to cover and Interrupt whether there is
 * something to erase.
 */
#include "progress.h"

#include <cstdio>

namespace keel_pack {

Progress::Progress(bool show, bool verbose, const char* verb)
    : show_(show), verbose_(verbose), verb_(verb), start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

void Progress::Attach(keel::PackageSet* set) { set->SetProgressCallback(&Progress::Callback, this); }

void Progress::Callback(const keel::PackProgress* progress, void* user) {
    static_cast<Progress*>(user)->Update(progress->files, progress->bytes, progress->name);
}

void Progress::Advance(int64_t bytes, const char* name) { Update(files_ + 1, bytes_ + bytes, name); }

void Progress::Update(int32_t files, int64_t bytes, const char* name) {
    files_ = files;
    bytes_ = bytes;
    if (verbose_ && name != nullptr) {
        Interrupt();
        std::fprintf(stderr, "%s %s\n", verb_, name);
    }
    auto now = std::chrono::steady_clock::now();
    // After Interrupt drawn_ is 0, so the line comes back at this update instead of waiting out
    // the 200 ms; in verbose mode that follows each printed name.
    if (show_ && (drawn_ == 0 || now - lastDraw_ >= std::chrono::milliseconds(200))) {
        lastDraw_ = now;
        Draw();
    }
}

std::string Progress::Line(const char* verb, int32_t files, int64_t bytes, int64_t total,
                           double seconds) {
    const double mib = 1024.0 * 1024.0;
    double done = static_cast<double>(bytes) / mib;
    double rate = seconds > 0 ? done / seconds : 0.0;
    char text[160];
    if (total > 0) {
        int percent = static_cast<int>(bytes * 100 / total);
        double left = static_cast<double>(total - bytes) / mib;
        char eta[32] = "-:--";
        if (rate > 0 && left >= 0) {
            // Adding 0.5 rounds to whole seconds: 91.9 MiB left at 20.6 MiB/s is 4.46 s, which
            // becomes 4 and prints as 0:04.
            long s = static_cast<long>(left / rate + 0.5);
            std::snprintf(eta, sizeof eta, "%ld:%02ld", s / 60, s % 60);
        }
        std::snprintf(text, sizeof text, "%d%% %.1f/%.1f MiB %.1f MiB/s %s left", percent, done,
                      static_cast<double>(total) / mib, rate, eta);
    } else {
        std::snprintf(text, sizeof text, "%s %d files, %.1f MiB, %.1f MiB/s", verb, files, done, rate);
    }
    return text;
}

void Progress::Draw() {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string line = Line(verb_, files_, bytes_, total_, seconds);
    // Padding covers the rest of a longer line drawn before.
    size_t pad = drawn_ > line.size() ? drawn_ - line.size() : 0;
    // A line of 52 characters over one of 60 gets 8 spaces.
    std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
    std::fflush(stderr);
    drawn_ = line.size();
}

void Progress::Interrupt() {
    if (drawn_ == 0) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawn_), "");
    std::fflush(stderr);
    drawn_ = 0;
}

void Progress::Finish() {
    // The last state is drawn once (a log taken with --progress ends with it).
    if (show_ && files_ > 0) Draw();
    Interrupt();
}

}  // namespace keel_pack
