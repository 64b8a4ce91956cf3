/*
 * Reads archive names line by line from a list stream and builds bounded paths from folder
 * settings and names. The reader owns its stream, and joining relies on the folder having gone
 * through StoreFolderSetting, since it adds no separator.
 */
#include "archive/archive_list.h"

#include <cstring>

#include "keel/filesystem/vfs.h"
#include "platform/check.h"
#include "platform/fixed_string.h"
#include "platform/os/os.h"

namespace keel {

ArchiveListReader::~ArchiveListReader() {
    if (file_ != nullptr) fclose(file_);
}

bool ArchiveListReader::Open(const char* listPath) {
    if (file_ != nullptr) fclose(file_);
    // Binary, so that both builds see the same bytes; Next drops the CR of CR LF.
    file_ = os::OpenStream(listPath, "rb");
    return file_ != nullptr;
}

ListLine ArchiveListReader::Next(char* out) {
    out[0] = '\0';
    if (file_ == nullptr || fgets(out, KEEL_MAX_PATH, file_) == nullptr) return ListLine::End;
    size_t n = strlen(out);
    // fgets stops after 259 bytes, so a longer line arrives without its line feed, as does an
    // unterminated last line.
    KEEL_CHECK(n > 0 && out[n - 1] == '\n', ListLine::Bad);
    out[--n] = '\0';
    if (n > 0 && out[n - 1] == '\r') out[--n] = '\0';
    return n == 0 ? ListLine::Empty : ListLine::Name;
}

bool JoinArchivePath(const char* folder, const char* name, char* out) {
    KEEL_CHECK_PATH(CopyText(out, KEEL_MAX_PATH, folder) && AppendText(out, KEEL_MAX_PATH, name), name, false);
    return true;
}

bool StoreFolderSetting(char* out, const char* folder) {
    out[0] = '\0';
    if (folder == nullptr || folder[0] == '\0') return true;
    size_t n = strlen(folder);
    // Leaves room for the added separator and the terminator: 258 + 1 + 1 = 260.
    KEEL_CHECK(n < KEEL_MAX_PATH - 1, false);
    CopyText(out, KEEL_MAX_PATH, folder);
    if (out[n - 1] != '\\' && out[n - 1] != '/') AppendText(out, KEEL_MAX_PATH, "/");
    return true;
}

}  // namespace keel
