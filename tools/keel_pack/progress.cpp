#include "progress.h"

#include <cstdio>

namespace keel_pack {

Progress::Progress(bool show, bool verbose, const char* verb)
    : show_(show), verbose_(verbose), verb_(verb), start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

void Progress::Attach(keel::PackageSet* set) { set->SetProgressCallback(&Progress::Callback, this); }

void Progress::Callback(const keel::PackProgress* progress, void* user) {
    static_cast<Progress*>(user)->Update(progress);
}

void Progress::Update(const keel::PackProgress* progress) {
    files_ = progress->files;
    bytes_ = progress->bytes;
    if (verbose_ && progress->name != nullptr) {
        if (drawn_) std::fputc('\n', stderr);
        drawn_ = false;
        std::fprintf(stderr, "%s %s\n", verb_, progress->name);
    }
    auto now = std::chrono::steady_clock::now();
    if (show_ && now - lastDraw_ >= std::chrono::milliseconds(200)) {
        lastDraw_ = now;
        Draw();
    }
}

void Progress::Draw() {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    double mb = static_cast<double>(bytes_) / (1024.0 * 1024.0);
    std::fprintf(stderr, "\r%s %d files, %.1f MiB, %.1f MiB/s   ", verb_, files_, mb,
                 seconds > 0 ? mb / seconds : 0.0);
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::Finish() {
    if (show_ && (drawn_ || files_ > 0)) {
        Draw();
        std::fputc('\n', stderr);
    }
    drawn_ = false;
}

}  // namespace keel_pack
