/*
 * Asks the system whether standard error goes to a terminal.
 */
#include "../console.h"

#include <unistd.h>

namespace keel_pack {

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

}  // namespace keel_pack
