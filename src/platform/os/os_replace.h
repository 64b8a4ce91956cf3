// Replacing a file whole: the new content is written beside the target
// under a temporary name, put on the disk, and renamed over the target, so
// that a failure or a kill at any moment leaves the old file or the new one,
// never a mixture or a fragment.
//
// The temporary of a target is "." + the target's name + ".keel-new" in the
// target's folder: hidden from folder walks that skip names beginning with
// '.', and one name per target, so that the next writer of a target finds
// and reuses what a killed writer left. A writer holds an exclusive lock on
// its temporary from BeginReplacement until it commits or abandons, which
// also keeps a second writer of the same target out.
//
// Threads: any thread; one Replacement is used by one thread.
#pragma once

#include <cstddef>
#include <cstdio>

namespace keel {
namespace os {

enum : size_t { REPLACEMENT_PATH_SIZE = 1024 };

struct Replacement {
    FILE* stream = nullptr;  // write here between Begin and Commit
    // The target is not a regular file (a device such as /dev/full): it is
    // written directly, and Commit only checks that every byte got there.
    bool inPlace = false;
    bool prepared = false;
    // Set by the caller when a temporary that could not be renamed must stay
    // (its content is found there by readers that look for it).
    bool keepIfRenameFails = false;
    char target[REPLACEMENT_PATH_SIZE] = "";     // the file being replaced
    char temporary[REPLACEMENT_PATH_SIZE] = "";  // empty when in place
};

// Back to the state of a replacement never begun.
inline void ClearReplacement(Replacement* r) { *r = Replacement(); }

enum class ReplaceResult {
    Ready,   // r->stream is open for writing and reading, empty
    Busy,    // another writer holds the target's temporary
    Failed,  // LastError() gives the reason
};

// Starts a file that will replace target (library spelling; a missing
// target is fine, its folder must exist). A symbolic link is followed, so
// the file it names is replaced. An existing target's permission bits are
// given to the new file.
ReplaceResult BeginReplacement(const char* target, Replacement* r);
// Flushes the stream and puts the temporary's data on the disk; the stream
// stays open and the lock held. False on failure (LastError()).
bool PrepareReplacement(Replacement* r);
// Prepares when not yet done, renames the temporary over the target
// (write-through on Windows; on POSIX the folder is synced after the
// rename) and closes the stream. False on failure: the temporary is then
// removed (kept when keepIfRenameFails is set and only the rename failed)
// and the target is as it was (LastError() gives the reason).
bool CommitReplacement(Replacement* r);
// Closes the stream and removes the temporary; the target is untouched.
void AbandonReplacement(Replacement* r);
// The temporary BeginReplacement uses for target; false when it does not fit.
bool ReplacementNameFor(const char* target, char* out, size_t capacity);
// Renames from over to, replacing to when it exists, with the same
// durability as CommitReplacement; false on failure (LastError()).
bool RenameReplacing(const char* from, const char* to);

}  // namespace os
}  // namespace keel
