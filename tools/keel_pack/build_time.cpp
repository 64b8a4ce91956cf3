/*
 * Validates the fixed time and stores it in Options, from the command line or the environment.
 * ResolveFixedTime depends on the command and on fixedTimeGiven, so it must run after the
 * arguments have been parsed.
 */
#include "build_time.h"

#include <cstdlib>

namespace keel_pack {

namespace {

// Seconds from 1 to 4294967295: the formats keep 32-bit times, and a package
// time of 0 stands for none (its name list would never match it).
bool ParseSeconds(const std::string& text, uint32_t* out) {
    // The digit test refuses the signs and blanks strtoull would accept, and ten digits cannot
    // overflow it. 9999999999 passes here and fails the range test below.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 10)
        return false;
    unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
    if (n == 0 || n > 0xFFFFFFFFull) return false;
    *out = static_cast<uint32_t>(n);
    return true;
}

bool Writes(const std::string& command) {
    return command == "create" || command == "add" || command == "archive" || command == "diff" ||
           command == "copy";
}

}  // namespace

bool ParseTimeOption(const std::string& value, Options* out, std::string* error) {
    if (!ParseSeconds(value, &out->fixedTime)) {
        *error = "--mtime needs a number of seconds since 1970 from 1 to 4294967295";
        return false;
    }
    out->fixedTimeGiven = true;
    return true;
}

bool ResolveFixedTime(Options* out, std::string* error) {
    if (out->fixedTimeGiven && !Writes(out->command)) {
        *error = "--mtime belongs to the create, add, copy, archive and diff commands";
        return false;
    }
    // The option wins, so the variable is not even checked then. A time taken from the environment
    // leaves fixedTimeGiven false.
    if (out->fixedTimeGiven || !Writes(out->command)) return true;
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch == nullptr || epoch[0] == '\0') return true;
    if (!ParseSeconds(epoch, &out->fixedTime)) {
        *error = std::string("SOURCE_DATE_EPOCH=") + epoch +
                 " is no number of seconds since 1970 from 1 to 4294967295";
        return false;
    }
    return true;
}

}  // namespace keel_pack
