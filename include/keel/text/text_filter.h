// keel text filter.
//
// A TextFilter vets text, typically chat lines from players, against a list
// of forbidden wildcard patterns and an optional set of allowed characters.
// Text is narrow and zero-terminated: UTF-8 or the ANSI code page
// (keel/text/ansi_code_page.h), chosen at creation; inside, it is worked on as
// UTF-16, lower-cased, in buffers of 1024 units, so texts and list lines are
// at most 1023 bytes.
//
// Patterns, compared with the lower-cased text: '*' matches any run of
// characters (also none), '?' matches nothing or exactly one character, every
// other character itself. A pattern is anchored at both ends unless it ends
// in '*': write "*word*" to find a word anywhere. Once allowed characters are
// loaded, every other character (spaces, tabs and line ends included) fails.
//
// List files (read through the virtual file system) hold one pattern, or a
// run of allowed characters, per line; CR LF ends and, in UTF-8 mode, a
// leading byte-order mark are accepted.
//
// Objects are reference counted: CreateTextFilter gives a count of 1, Release
// destroys the filter at 0; never delete one. A derived filter may override
// AddPattern or AddAllowedChars; the loaders call them for every line.
//
// Threads: one thread at a time per filter (all operations share its buffers);
// only AddRef and Release are safe from any thread.
#pragma once

#include <cstdint>

#include "keel/export.h"

namespace keel {

struct TextFilterState;
class TextFilter;

// A new filter with a reference count of 1 and empty lists; null when memory
// runs out.
KEEL_API TextFilter* CreateTextFilter(int32_t utf8);

class KEEL_API TextFilter {
public:
    // Always E_FAIL (0x80004005); *object (when given) is set to null.
    virtual int32_t QueryInterface(const void* interfaceId, void** object);
    // The new reference count.
    virtual int32_t AddRef();
    // The new reference count; the filter is destroyed when it reaches 0.
    virtual int32_t Release();

    // Reads a pattern file and hands every line to AddPattern. Returns 0 when
    // the file is missing, empty or unreadable (the lists keep what they had).
    virtual int32_t LoadPatterns(const char* path);
    // Adds one pattern (cut at its first CR or LF; an empty one adds nothing).
    // Returns 0 for a line of 1024 bytes or more, or one that cannot be converted.
    virtual int32_t AddPattern(const char* line);
    // Reads an allowed-characters file and hands every line to AddAllowedChars.
    // Returns 0 when the file is missing, empty or unreadable.
    virtual int32_t LoadAllowedChars(const char* path);
    // Allows every character of line except CR, LF, tab and space. Returns 0
    // for a line of 1024 bytes or more, or one that cannot be converted.
    virtual int32_t AddAllowedChars(const char* line);

    // 1 when text passes; 0 when a pattern matches, a character is not
    // allowed, or the text cannot be examined (1024 bytes or more, invalid).
    virtual int32_t IsClean(const char* text);
    // Masks, in place, every character that a pattern's literal characters
    // hit and every character that is not allowed with '*'. Returns 1 (an
    // empty text is left alone); 0 when the text cannot be examined, and then
    // the text is unchanged.
    virtual int32_t Filter(char* text);

    TextFilter(const TextFilter&) = delete;
    TextFilter& operator=(const TextFilter&) = delete;

protected:
    // utf8 non-zero: text is UTF-8; zero: it is in the ANSI code page. A
    // filter whose state could not be allocated fails every operation.
    explicit TextFilter(int32_t utf8);
    virtual ~TextFilter();

private:
    TextFilterState* state_;
    friend class TextFilterMaker;  // inside the library: what CreateTextFilter uses
};

// Writes the zero-terminated UTF-16 src as UTF-8 into dst (capacity bytes),
// each unit on its own (1 to 3 bytes; a surrogate pair becomes two 3-byte
// sequences). Returns 1; 0 when it does not fit (the bytes written so far
// stay) or an argument is null.
KEEL_API int32_t EncodeUtf8(char* dst, int32_t capacity, const uint16_t* src);

}  // namespace keel
