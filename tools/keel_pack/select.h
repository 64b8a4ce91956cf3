// Which entries of a package list, extract and copy take: those below
// --prefix (by whole folder steps) that a MEMBER argument takes, when there
// are any. Names ignore case and '/' versus '\'.
#pragma once

#include <vector>

#include "keel/package/package_set.h"
#include "options.h"

namespace keel_pack {

// The entries of slot that o selects, in index order. False after naming
// the prefix and every MEMBER that takes no entry (one line each).
bool SelectEntries(keel::PackageSet* set, int32_t slot, const Options& o,
                   std::vector<keel::PackFileInfo>* out);

// Before a copy into TARGET: names every selected entry already there.
// False (nothing to be copied) when there are any, unless --replace (they
// are replaced) or --skip-bad (they are dropped from entries).
bool RefusePresent(const Options& o, bool targetExists, std::vector<keel::PackFileInfo>* entries);

}  // namespace keel_pack
