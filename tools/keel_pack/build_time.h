// The time keel-pack records in what it writes: --mtime, else the
// environment's SOURCE_DATE_EPOCH (the reproducible-builds convention), else
// the clock and the files' own times.
#pragma once

#include <string>

#include "options.h"

namespace keel_pack {

// Takes the value of --mtime; false with a message when it is no number of
// seconds from 1 to 4294967295.
bool ParseTimeOption(const std::string& value, Options* out, std::string* error);
// Without --mtime, takes SOURCE_DATE_EPOCH for the commands that write (a
// malformed value is a usage error, as the convention asks); the other
// commands ignore it.
bool ResolveFixedTime(Options* out, std::string* error);

}  // namespace keel_pack
