// How keel-pack shows counts, sizes and paths to people.
#pragma once

#include <cstdint>
#include <string>

namespace keel_pack {

// "1 entry", "3 entries".
std::string Count(uint64_t n, const char* one, const char* many);

// A length for people: "512", "3.0K", "67.1M", "1.2G" (units of 1024).
std::string HumanSize(uint64_t bytes);

// A package name below a folder as the user would type it: the folder as
// given, then the name's steps with the system's separator ('/' on POSIX).
std::string JoinShown(const std::string& folder, const std::string& name);

// A package name ("\maps\a.dat") with the system's separators.
std::string ShownName(const std::string& name);

}  // namespace keel_pack
