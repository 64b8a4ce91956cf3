// The files of one AddFolder (or AddFile) on their way into a package.
//
// The walker (the thread that called the PackageSet) opens each file, fills
// a job and submits it; compressing threads read and encode the jobs in any
// order; the walker takes them back oldest first and writes them into the
// package, so the package comes out byte for byte as if every file had been
// added in turn. At most 8 jobs per thread (256 in all) are in flight, and
// no more file bytes than a budget of 16 MiB per thread (64 to 256 MiB)
// unless a single file is larger, so a large tree needs no more memory
// than a few files. With one thread no
// thread is started: a job is encoded on the walker when it is submitted.
//
// Threads: every operation belongs to the walker; jobs in flight belong to
// the compressing threads until Oldest hands them back.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "keel/filesystem/file.h"
#include "keel/filesystem/vfs.h"
#include "keel/platform/threads.h"
#include "package/pack_entry_writer.h"
#include "platform/os/os.h"

namespace keel {

enum : int32_t { PACK_FILE_PATH_SIZE = 520, PACK_MAX_THREADS = 64 };

struct PackAddJob {
    // Filled by the walker.
    char path[PACK_FILE_PATH_SIZE];  // the file as OpenFile takes it
    bool statusRead;                 // size and modifyTime come from the file's status
    int32_t nameStart;               // where its package name starts in path
    uint32_t hash;                   // HashFileName of the package name
    bool spriteName;                 // sprite extension and at least the sprite threshold long
    IFile* source;                   // open; released once read
    uint32_t size;                   // > 0
    uint32_t modifyTime;             // when statusRead: the file's time, or the time
                                     // of reading where it does not fit 32 bits
    // Filled by the encoding.
    const uint8_t* content;  // the whole file (in data), or null when it could not be read
    PackBytes data;
    uint32_t crc;
    PackEncodedEntry entry;
    Semaphore encoded;  // posted by the compressing thread
};

class PackAddQueue {
public:
    PackAddQueue() = default;
    ~PackAddQueue() { Stop(); }
    PackAddQueue(const PackAddQueue&) = delete;
    PackAddQueue& operator=(const PackAddQueue&) = delete;

    // Starts a run with that many compressing threads (1 to PACK_MAX_THREADS);
    // when threads cannot be started, fewer are used, down to none.
    void Start(int32_t threads);
    // Ends the run, waiting for the threads; jobs still in flight are
    // waited for and released unwritten.
    void Stop();

    bool Empty() const { return count_ == 0; }
    // True when no job is free, or when a file of size bytes would take the
    // bytes in flight past the budget (never when nothing is in flight).
    bool MustWaitFor(uint32_t size) const;
    uint32_t InFlight() const { return count_; }
    // No thread runs: each job is encoded when it is submitted.
    bool Inline() const { return threads_.empty(); }
    // A job in flight is for this hash.
    bool Holds(uint32_t hash) const;

    // The next free job; only when MustWaitFor is false.
    PackAddJob& Reserve();
    // Hands the reserved job to the compressing threads (or encodes it now).
    void Submit();
    // The oldest job in flight, once it is encoded; only when not Empty.
    PackAddJob& Oldest();
    // Releases the oldest job's file and frees the job.
    void Retire();

private:
    static void RunWorker(void* queue);
    void Work();
    PackAddJob& At(uint32_t k) { return *jobs_[k % jobs_.size()]; }
    const PackAddJob& At(uint32_t k) const { return *jobs_[k % jobs_.size()]; }

    std::vector<std::unique_ptr<PackAddJob>> jobs_;
    std::vector<std::unique_ptr<Thread>> threads_;
    PackEntryEncoder inlineEncoder_;
    uint32_t head_ = 0;   // the oldest job in flight
    uint32_t count_ = 0;  // jobs in flight
    uint64_t bytes_ = 0;  // their file lengths
    uint64_t budget_ = 0;
    // Shared with the compressing threads, under lock_.
    os::CriticalSection lock_;
    Semaphore work_;          // one unit per submitted job, and one per thread at the end
    uint32_t submitted_ = 0;  // jobs submitted since the run started
    uint32_t taken_ = 0;      // jobs a compressing thread has taken
    bool stopping_ = false;
};

// Reads and encodes one job on the calling thread with encoder.
void PackEncodeJob(PackAddJob& job, PackEntryEncoder& encoder);

}  // namespace keel
