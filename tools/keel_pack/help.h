// keel-pack help COMMAND and COMMAND --help: one command's usage, options
// and an example.
#pragma once

#include <string>

namespace keel_pack {

// Prints the help of command; false when there is no such command.
bool PrintCommandHelp(const std::string& command);

}  // namespace keel_pack
