// Renaming files through the operating-system seam.
//
// Threads: any thread.
#pragma once

namespace keel {
namespace os {

// Gives the file at from (library spelling) the name to; false when it
// cannot, and false without touching anything when to already exists.
bool RenamePath(const char* from, const char* to);

}  // namespace os
}  // namespace keel
