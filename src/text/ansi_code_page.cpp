/*
 * Passes the ANSI code page through to the platform layer, reporting success as 1 or 0.
 */
#include "keel/text/ansi_code_page.h"

#include "platform/os/os_text.h"

namespace keel {

int32_t SetAnsiCodePage(uint32_t codePage) { return os::SetAnsiCodePage(codePage) ? 1 : 0; }

uint32_t GetAnsiCodePage() { return os::GetAnsiCodePage(); }

}  // namespace keel
