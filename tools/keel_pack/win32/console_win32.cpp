/*
 * Asks the C runtime whether stderr is a character device.
 */
#include "../console.h"

#include <io.h>
#include <stdio.h>

namespace keel_pack {

// _isatty signals yes with any nonzero value, not just 1.
bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace keel_pack
