// The options of keel-pack diff, checked once the command line is read.
#pragma once

#include <string>

#include "options.h"

namespace keel_pack {

// True when PATCH names an archive (ends in .zvpk, in any case).
bool PatchIsArchive(const std::string& path);
// -o and --allow-removed belong to diff; diff needs -o with a .pak or .zvpk
// name that is not BASE, and takes archive options only for a .zvpk.
// False with a message in *error otherwise.
bool CheckDiffOptions(const Options& o, std::string* error);

}  // namespace keel_pack
