/*
 * Tests a package name by its characters alone: one check for fitting a name-list line, one for
 * staying below an output folder; neither calls the other, and both refuse null.
 */
#include "package/pack_names.h"

#include <cstring>

#include "keel/package/pack_name_list.h"

namespace keel {

static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool PackNameFitsList(const char* name) {
    if (name == nullptr || strlen(name) >= static_cast<size_t>(PACK_NAME_SIZE)) return false;
    return strpbrk(name, "\t\r\n") == nullptr;
}

bool PackNameStaysInside(const char* name) {
    if (name == nullptr || !IsSeparator(name[0]) || strchr(name, ':') != nullptr) return false;
    const char* step = name + 1;
    for (;;) {
        const char* end = step;
        while (*end != '\0' && !IsSeparator(*end)) ++end;
        size_t n = static_cast<size_t>(end - step);
        // An empty step comes from "\" alone, from "\a\\b" and from a trailing separator as in
        // "\a\".
        if (n == 0) return false;
        // Longer dotted steps such as "..." or ".a" pass.
        if (step[0] == '.' && (n == 1 || (n == 2 && step[1] == '.'))) return false;
        if (*end == '\0') return true;
        step = end + 1;
    }
}

}  // namespace keel
