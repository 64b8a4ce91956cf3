// TextFilter: reference counting, the list loaders and the two tests.
#include "keel/text/text_filter.h"

#include <cstring>
#include <new>

#include "keel/client/utf8.h"
#include "keel/filesystem/vfs.h"
#include "keel/platform/log.h"
#include "platform/check.h"
#include "platform/os/os.h"
#include "platform/os/os_text.h"
#include "platform/ref_counted.h"
#include "text/lower_case.h"
#include "text/text_filter_state.h"

namespace keel {

namespace {


// The length of text, reading no further than limit bytes; limit when no
// terminator comes before.
size_t BoundedLength(const char* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n] != 0) ++n;
    return n;
}

// A result of FILTER_MAX_UNITS means that no terminator was found within the array.
int32_t UnitLength(const uint16_t* units) {
    int32_t n = 0;
    while (n < FILTER_MAX_UNITS && units[n] != 0) ++n;
    return n;
}

void LogSystemError(const char* what, int error) {
    char reason[256];
    os::ErrorText(error, reason, sizeof reason);
    LogWrite(LOG_LEVEL_ERROR, "text filter: %s in code page %u failed (error %d: %s)", what,
             static_cast<unsigned>(os::GetAnsiCodePage()), error, reason);
}

// text -> state.text (UTF-16) and state.lowerText. length: bytes before the terminator.
bool ConvertInput(TextFilterState* st, const char* text, size_t length) {
    if (st->utf8 != 0) {
        KEEL_CHECK(Utf8ToUtf16(st->text, FILTER_MAX_UNITS, text), false);
    } else {
        int error = 0;
        // The terminator is converted along with the text, so a successful call yields at least
        // one unit and 0 can stand for failure.
        int32_t units = os::AnsiToWide(text, static_cast<int32_t>(length + 1), st->text, FILTER_MAX_UNITS, &error);
        if (units == 0) {
            LogSystemError("converting text to UTF-16", error);
            return false;
        }
    }
    int32_t n = UnitLength(st->text);
    // The bound i <= n carries the terminator over as well. The second bound matters when none was
    // found and n equals the array size.
    for (int32_t i = 0; i <= n && i < FILTER_MAX_UNITS; ++i) st->lowerText[i] = LowerCaseUnit(st->text[i]);
    return n < FILTER_MAX_UNITS;
}

bool EnsureIndex(TextFilterState* st) {
    if (!st->indexStale) return true;
    try {
        st->index.Build(st->patterns);
        // The extra element keeps the vector from being empty, even when the list holds no
        // patterns.
        st->candidates.assign(static_cast<size_t>(st->index.PatternCount()) + 1, 0);
    } catch (...) {
        // indexStale is still true here, so the next test tries to build the index again.
        return false;
    }
    st->indexStale = false;
    return true;
}

// unit must be lower-cased already, since the set was filled from lower-cased lines.
bool IsAllowed(const TextFilterState* st, uint16_t unit) { return st->allowedCount == 0 || st->allowedChars[unit]; }

// Runs passes of one pattern over lowerText until a pass marks nothing (or,
// while testing, until the first pass). Returns whether the first pass matched.
bool ApplyPattern(TextFilterState* st, const IndexedPattern& pattern, int32_t length) {
    bool matched = false;
    for (bool first = true;; first = false) {
        const uint16_t* units = reinterpret_cast<const uint16_t*>(pattern.units.c_str());
        int32_t unitCount = static_cast<int32_t>(pattern.units.size());
        // Asked again before each pass, because marks from the previous one may have broken up
        // what the pattern needs.
        if (!PatternIndex::RunsInOrder(pattern, st->lowerText, length)) return matched;
        // Decide first, cheaply; a pattern that matched once is likely to again.
        if (first && !BuildMatchRows(st->matchTable.get(), units, unitCount, true)) return matched;
        if (st->maskChar == 0) {  // testing needs no marks
            st->maskCount = 0;
            return true;
        }
        MatchPass pass;
        if (!BeginMatchPass(&pass, st->lowerText, length, units, unitCount, st->maskChar, st->matchTable.get())) {
            // A pass that cannot begin ends the work on this pattern but keeps the answer of the
            // earlier passes.
            return matched;
        }
        bool hit = MatchStart(&pass, 0, 0);
        st->maskCount = pass.maskCount;
        matched = matched || hit;
        if (st->maskCount == 0) return matched;
    }
}

// Both branches count the terminator in written. text is touched by the final copy alone, so a
// failed conversion leaves the caller's string as it was.
bool WriteBack(TextFilterState* st, char* text, size_t length) {
    int32_t written = 0;
    if (st->utf8 != 0) {
        // output holds three bytes for every unit of lowerText, the most that EncodeUtf8 writes
        // for one.
        KEEL_CHECK(EncodeUtf8(st->output, sizeof st->output, st->lowerText) != 0, false);
        written = static_cast<int32_t>(std::strlen(st->output)) + 1;
    } else {
        int error = 0;
        written = os::WideToAnsi(st->lowerText, UnitLength(st->lowerText) + 1, st->output,
                                 static_cast<int32_t>(sizeof st->output), &error);
        if (written == 0) {
            LogSystemError("converting text from UTF-16", error);
            return false;
        }
    }
    // The capacity of the caller's buffer is unknown, so the result may take no more than the old
    // text and its terminator did.
    KEEL_CHECK(static_cast<size_t>(written) <= length + 1, false);
    std::memcpy(text, st->output, static_cast<size_t>(written));
    return true;
}

}  // namespace

// A state without its match table is dropped at once, so a non-null state_ implies a usable table
// in the methods below.
TextFilter::TextFilter(int32_t utf8) : state_(new (std::nothrow) TextFilterState(utf8)) {
    if (state_ != nullptr && state_->matchTable == nullptr) {
        delete state_;
        state_ = nullptr;
    }
}

TextFilter::~TextFilter() { delete state_; }

// Makes filters for CreateTextFilter, which as an exported function cannot
// be the class's friend without losing its import attribute in hosts.
class TextFilterMaker {
public:
    // The constructor reports failure through a null state_, which is turned into a null result
    // here. A new filter starts with one reference, owned by the caller.
    static TextFilter* Make(int32_t utf8) {
        TextFilter* filter = new (std::nothrow) TextFilter(utf8);
        if (filter != nullptr && filter->state_ == nullptr) {
            delete filter;
            filter = nullptr;
        }
        return filter;
    }
};

TextFilter* CreateTextFilter(int32_t utf8) { return TextFilterMaker::Make(utf8); }

int32_t TextFilter::QueryInterface(const void*, void** object) { return RefuseInterface(object); }

int32_t TextFilter::AddRef() {
    KEEL_CHECK(state_ != nullptr, 0);
    return os::AtomicIncrement(&state_->refCount);
}

int32_t TextFilter::Release() {
    KEEL_CHECK(state_ != nullptr, 0);
    int32_t count = os::AtomicDecrement(&state_->refCount);
    // Deleting the filter destroys the state that holds the counter, which is why the count is
    // returned from a local copy.
    if (count == 0) delete this;
    return count;
}

namespace {

using LineHandler = int32_t (TextFilter::*)(const char*);

// Reads a list file and hands every line to handler, called virtually.
int32_t LoadList(TextFilter* filter, bool utf8, const char* path, LineHandler handler, const char* what) {
    KEEL_CHECK(path != nullptr, 0);
    IFile* file = OpenFile(path, 0, 0);
    KEEL_CHECK(file != nullptr, 0);
    uint32_t size = file->GetSize();
    // One byte more than the file is allocated for the newline added below. Size 0xFFFFFFFF is
    // excluded because adding 1 would wrap to 0.
    char* buffer = (size != 0 && size != 0xFFFFFFFFu) ? new (std::nothrow) char[size + 1] : nullptr;
    if (buffer == nullptr || file->Read(buffer, size) != size) {
        KEEL_REPORT_ASSERT("size != 0 && buffer != nullptr && file->Read(buffer, size) == size");
        delete[] buffer;
        file->Release();
        return 0;
    }
    // The added newline lets the loop finish the last line like the others: "ab\ncd" yields "ab"
    // and "cd". A file that already ends in a newline yields one more, empty line.
    buffer[size] = '\n';
    // A UTF-8 byte order mark would otherwise become part of the first line.
    size_t start = (utf8 && size >= 3 && std::memcmp(buffer, "\xEF\xBB\xBF", 3) == 0) ? 3 : 0;
    int32_t lineNumber = 1;
    char* line = buffer + start;
    for (char* p = line; p <= buffer + size; ++p) {
        if (*p != '\n') continue;
        *p = 0;
        // A refused line is logged and loading goes on, so the result 1 means that the file was
        // read, not that its lines were accepted.
        if ((filter->*handler)(line) == 0) {
            LogWrite(LOG_LEVEL_ERROR, "text filter: %s %s, line %d, refused", what, path, static_cast<int>(lineNumber));
        }
        ++lineNumber;
        line = p + 1;
    }
    delete[] buffer;
    file->Release();
    return 1;
}

}  // namespace

int32_t TextFilter::LoadPatterns(const char* path) {
    KEEL_CHECK(state_ != nullptr, 0);
    return LoadList(this, state_->utf8 != 0, path, &TextFilter::AddPattern, "pattern list");
}

int32_t TextFilter::LoadAllowedChars(const char* path) {
    KEEL_CHECK(state_ != nullptr, 0);
    return LoadList(this, state_->utf8 != 0, path, &TextFilter::AddAllowedChars, "allowed characters");
}

int32_t TextFilter::AddPattern(const char* line) {
    KEEL_CHECK(state_ != nullptr && line != nullptr, 0);
    size_t length = BoundedLength(line, FILTER_MAX_UNITS);
    KEEL_CHECK(length < FILTER_MAX_UNITS, 0);
    KEEL_CHECK(ConvertInput(state_, line, length), 0);
    // The pattern ends at the first carriage return or newline, which removes the return that
    // LoadList leaves on lines ending in both.
    int32_t n = 0;
    while (state_->lowerText[n] != 0 && state_->lowerText[n] != '\r' && state_->lowerText[n] != '\n') ++n;
    // Blank lines are accepted but add no pattern.
    if (n == 0) return 1;
    try {
        // The set drops duplicates, and as the text is lower-cased by now, "Bad" and "bad" become
        // one pattern.
        state_->patterns.emplace(reinterpret_cast<const char16_t*>(state_->lowerText), static_cast<size_t>(n));
    } catch (...) {
        KEEL_REPORT_ASSERT("patterns.emplace");
        return 0;
    }
    state_->indexStale = true;
    return 1;
}

int32_t TextFilter::AddAllowedChars(const char* line) {
    KEEL_CHECK(state_ != nullptr && line != nullptr, 0);
    size_t length = BoundedLength(line, FILTER_MAX_UNITS);
    KEEL_CHECK(length < FILTER_MAX_UNITS, 0);
    KEEL_CHECK(ConvertInput(state_, line, length), 0);
    for (const uint16_t* u = state_->lowerText; *u != 0; ++u) {
        // Units already present are skipped so that allowedCount equals the number of bits set. A
        // line of blanks adds nothing and so imposes no restriction by itself.
        if (*u == '\n' || *u == '\r' || *u == '\t' || *u == ' ' || state_->allowedChars[*u]) continue;
        state_->allowedChars[*u] = true;
        ++state_->allowedCount;
    }
    return 1;
}

// Returns 1 when the characters are all allowed and no pattern matches. A result of 0 can also
// mean that the text was too long or could not be converted.
int32_t TextFilter::IsClean(const char* text) {
    KEEL_CHECK(state_ != nullptr && text != nullptr, 0);
    TextFilterState* st = state_;
    size_t length = BoundedLength(text, FILTER_MAX_UNITS);
    KEEL_CHECK(length < FILTER_MAX_UNITS, 0);
    KEEL_CHECK(ConvertInput(st, text, length), 0);
    int32_t n = UnitLength(st->lowerText);
    for (int32_t i = 0; i < n; ++i) {
        if (!IsAllowed(st, st->lowerText[i])) return 0;
    }
    // A zero maskChar makes ApplyPattern stop at the first match without marking.
    st->maskChar = 0;
    KEEL_CHECK(EnsureIndex(st), 0);
    // The match table is prepared for this text before ApplyPattern builds rows in it, and
    // candidates then narrows the patterns to try.
    IndexMatchText(st->matchTable.get(), st->lowerText, n);
    int32_t count = st->index.Candidates(st->lowerText, n, st->candidates.data());
    for (int32_t i = 0; i < count; ++i) {
        if (ApplyPattern(st, st->index.Pattern(st->candidates[static_cast<size_t>(i)]), n)) return 0;
    }
    return 1;
}

// Works in place and returns 1 whether or not anything was masked; 0 means failure, with text
// unchanged.
int32_t TextFilter::Filter(char* text) {
    KEEL_CHECK(state_ != nullptr && text != nullptr, 0);
    if (text[0] == 0) return 1;
    TextFilterState* st = state_;
    size_t length = BoundedLength(text, FILTER_MAX_UNITS);
    KEEL_CHECK(length < FILTER_MAX_UNITS, 0);
    KEEL_CHECK(ConvertInput(st, text, length), 0);
    st->maskChar = '*';
    int32_t n = UnitLength(st->lowerText);
    // Characters outside the allowed set are masked before the text is indexed, so the patterns
    // are matched against the text with these stars in it.
    for (int32_t i = 0; i < n; ++i) {
        if (!IsAllowed(st, st->lowerText[i])) st->lowerText[i] = '*';
    }
    KEEL_CHECK(EnsureIndex(st), 0);
    IndexMatchText(st->matchTable.get(), st->lowerText, n);
    int32_t count = st->index.Candidates(st->lowerText, n, st->candidates.data());
    // The patterns share one lowerText, so the marks left by one are seen by those after it.
    for (int32_t i = 0; i < count; ++i) {
        ApplyPattern(st, st->index.Pattern(st->candidates[static_cast<size_t>(i)]), n);
    }
    // Lower-casing works unit for unit, so positions agree in both arrays. If "Hello BAD" has
    // become "hello ***", the first word gets its capital back and the stars stay.
    for (int32_t i = 0; i < n; ++i) {
        if (st->lowerText[i] != '*') st->lowerText[i] = st->text[i];
    }
    return WriteBack(st, text, length) ? 1 : 0;
}

}  // namespace keel
