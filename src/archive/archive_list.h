// Reading an archive list file: one archive name per line, each line ending
// in a line feed (a carriage return before it is dropped), the list ending at
// the first empty line or at the end of the file. Lines hold at most 259
// bytes with their line feed. Shared by the set's opening and its bad-entry
// report, so both read a list by the same rules.
#pragma once

#include <cstdio>

namespace keel {

enum class ListLine {
    Name,  // out holds the next archive name
    Empty, // an empty line: the list ends here
    End,   // the end of the file
    Bad,   // a line without its line feed, or too long (reported)
};

class ArchiveListReader {
public:
    ArchiveListReader() = default;
    ~ArchiveListReader();
    ArchiveListReader(const ArchiveListReader&) = delete;
    ArchiveListReader& operator=(const ArchiveListReader&) = delete;

    // False when the list cannot be opened (not reported here).
    bool Open(const char* listPath);
    // The next line into out (260 bytes).
    ListLine Next(char* out);

private:
    FILE* file_ = nullptr;
};

// out = folder (which, when not empty, already ends in a separator) directly
// followed by name; false (reported) when it does not fit in 260 bytes.
bool JoinArchivePath(const char* folder, const char* name, char* out);

// Copies a root folder setting and gives it a trailing '/' when it is not
// empty and ends in neither '\' nor '/'; false (reported) when it does not fit.
bool StoreFolderSetting(char* out, const char* folder);

}  // namespace keel
