// Checks on package names, which come from outside (folder walks, name lists).
#pragma once

namespace keel {

// True when name fits a name-list record and line: shorter than 128
// characters and free of TAB, CR and LF.
bool PackNameFitsList(const char* name);

// True when name, appended to an output folder, stays inside it: it starts
// with one separator, and has no empty, "." or ".." step and no ':'.
bool PackNameStaysInside(const char* name);

}  // namespace keel
