// The one platform question the tool asks: is standard error a terminal?
#pragma once

namespace keel_pack {

bool StderrIsTerminal();

}  // namespace keel_pack
