#include "package/pack_add_queue.h"

#include <zlib.h>

#include <ctime>
#include <new>

#include "filesystem/vfs_internal.h"
#include "keel/package/package_format.h"
#include "platform/os/os_file_control.h"

namespace keel {

namespace {

// File bytes in flight per compressing thread, and the bounds of the total:
// enough that files of a few MiB keep every thread busy, little enough for
// a 32-bit process.
const uint64_t kBudgetPerThread = 16ull << 20;
const uint64_t kMinBudget = 64ull << 20;
const uint64_t kMaxBudget = 256ull << 20;
// Jobs per compressing thread: enough that a large file at the head of the
// queue does not leave the other threads without work while it is being
// compressed. Each job waiting for a thread holds an open file.
const uint32_t kJobsPerThread = 8;
const uint32_t kMaxJobs = 256;
// A job's buffers are kept for the next file unless they grew beyond this.
const size_t kKeptBytes = 8u << 20;

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool IsSprite(const uint8_t* content, uint32_t size) {
    return size >= 16 && content[0] == 'S' && content[1] == 'P' && content[2] == 'R' &&
           content[3] == 0 && ReadU16(content + PACK_SPRITE_FRAMES_OFFSET) > 1;
}

}  // namespace

// The file is read into the job's own buffer, kept from one file to the
// next, rather than into one the file object allocates for every file. A
// file whose bytes or stored form cannot be given memory is one that
// cannot be read.
void PackEncodeJob(PackAddJob& job, PackEntryEncoder& encoder) {
    job.content = nullptr;
    if (job.size > 0x7FFFFFFFu) return;  // as IFile::GetBuffer refuses it
    try {
        job.data.resize(job.size);
        bool read = job.source->Read(job.data.data(), job.size) == job.size;
        job.source->Release();
        job.source = nullptr;
        if (!read) return;
        bool sprite = job.spriteName && IsSprite(job.data.data(), job.size);
        encoder.Encode(job.data.data(), job.size, sprite, &job.entry);
    } catch (const std::bad_alloc&) {
        return;
    }
    job.content = job.data.data();
    job.crc = static_cast<uint32_t>(crc32(0, job.content, job.size));
    if (job.statusRead) return;
    char full[KEEL_MAX_PATH];
    if (!MakeDiskPathForOpening(full, job.path) || !os::FileModifyTime(full, &job.modifyTime))
        job.modifyTime = static_cast<uint32_t>(time(nullptr));
}

void PackAddQueue::Start(int32_t threads) {
    Stop();
    if (threads > PACK_MAX_THREADS) threads = PACK_MAX_THREADS;
    uint32_t jobs = threads > 1 ? kJobsPerThread * static_cast<uint32_t>(threads) : 1u;
    if (jobs > kMaxJobs) jobs = kMaxJobs;
    for (uint32_t i = 0; i < jobs; ++i) {
        jobs_.push_back(std::unique_ptr<PackAddJob>(new PackAddJob()));
        if (threads > 1 && !jobs_.back()->encoded.Create(0)) threads = 1;
    }
    submitted_ = taken_ = 0;
    stopping_ = false;
    if (threads > 1 && work_.Create(0)) {
        for (int32_t i = 0; i < threads; ++i) {
            std::unique_ptr<Thread> t(new Thread());
            if (!t->Start(&PackAddQueue::RunWorker, this)) break;
            threads_.push_back(std::move(t));
        }
    }
    if (threads_.empty()) jobs_.resize(1);
    uint64_t budget = kBudgetPerThread * threads_.size();
    budget_ = budget < kMinBudget ? kMinBudget : budget > kMaxBudget ? kMaxBudget : budget;
}

void PackAddQueue::Stop() {
    while (!Empty()) {
        Oldest();
        Retire();
    }
    if (!threads_.empty()) {
        {
            os::ScopedLock hold(lock_);
            stopping_ = true;
        }
        for (size_t i = 0; i < threads_.size(); ++i) work_.Post();
        for (std::unique_ptr<Thread>& t : threads_) t->Wait();
        threads_.clear();
    }
    work_.Close();
    jobs_.clear();
    head_ = count_ = 0;
    bytes_ = 0;
}

bool PackAddQueue::MustWaitFor(uint32_t size) const {
    if (count_ == 0) return false;
    return count_ == jobs_.size() || bytes_ + size > budget_;
}

bool PackAddQueue::Holds(uint32_t hash) const {
    for (uint32_t k = 0; k < count_; ++k)
        if (At(head_ + k).hash == hash) return true;
    return false;
}

PackAddJob& PackAddQueue::Reserve() { return At(head_ + count_); }

void PackAddQueue::Submit() {
    PackAddJob& job = At(head_ + count_);
    count_ += 1;
    bytes_ += job.size;
    if (threads_.empty()) {
        PackEncodeJob(job, inlineEncoder_);
        return;
    }
    {
        os::ScopedLock hold(lock_);
        submitted_ += 1;
    }
    work_.Post();
}

PackAddJob& PackAddQueue::Oldest() {
    PackAddJob& job = At(head_);
    if (!threads_.empty()) job.encoded.Wait();
    return job;
}

void PackAddQueue::Retire() {
    PackAddJob& job = At(head_);
    if (job.source != nullptr) job.source->Release();
    job.source = nullptr;
    job.content = nullptr;
    if (job.entry.packed.capacity() > kKeptBytes) PackBytes().swap(job.entry.packed);
    if (job.data.capacity() > kKeptBytes) PackBytes().swap(job.data);
    bytes_ -= job.size;
    head_ += 1;
    count_ -= 1;
}

void PackAddQueue::RunWorker(void* queue) { static_cast<PackAddQueue*>(queue)->Work(); }

void PackAddQueue::Work() {
    PackEntryEncoder encoder;
    for (;;) {
        work_.Wait();
        PackAddJob* job = nullptr;
        {
            os::ScopedLock hold(lock_);
            if (taken_ == submitted_) {
                if (stopping_) return;
                continue;
            }
            job = &At(taken_);
            taken_ += 1;
        }
        PackEncodeJob(*job, encoder);
        job->encoded.Post();
    }
}

}  // namespace keel
