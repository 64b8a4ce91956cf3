// Spreadsheet-style column letters: A..Z, then AA..ZZ.
#include "keel/table/tab_file.h"
#include "platform/check.h"

namespace keel {

namespace {

// The byte value, with A..Z taken as a..z.
int32_t FoldLetter(char c) {
    int32_t value = static_cast<unsigned char>(c);
    return (value >= 'A' && value <= 'Z') ? value + ('a' - 'A') : value;
}

}  // namespace

// Zero-based: "A" gives 0 and "Z" 25. Before a second letter the first counts as 1 to 26, so pairs
// carry on where single letters stop: "AA" gives (0 + 1) * 26 + 0 = 26.
int32_t LettersToColumn(const char* text) {
    KEEL_CHECK(text != nullptr, -1);
    if (text[0] == '\0') return -1;
    int32_t first = FoldLetter(text[0]) - 'a';
    if (text[1] == '\0') return first;
    return (first + 1) * 26 + (FoldLetter(text[1]) - 'a');
}

void ColumnToLetters(int32_t index, char* out) {
    KEEL_CHECK_VOID(out != nullptr);
    if (index < 26) {
        out[0] = static_cast<char>('A' + index);
        out[1] = '\0';
        return;
    }
    // Undoes the + 1 of LettersToColumn: 28 gives 28 / 26 - 1 = 0 and 28 % 26 = 2, hence "AC".
    out[0] = static_cast<char>('A' + index / 26 - 1);
    out[1] = static_cast<char>('A' + index % 26);
    out[2] = '\0';
}

}  // namespace keel
