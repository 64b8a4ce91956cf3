// A fixed lower-case mapping rather than the C runtime's towlower, whose
// answer depends on the process locale (in the "C" locale it maps ASCII only)
// and differs between the C runtimes of Windows and of POSIX systems.
#include "text/lower_case.h"

namespace keel {

namespace {

bool In(uint16_t u, uint16_t first, uint16_t last) { return u >= first && u <= last; }

// Latin Extended-A pairs an upper-case letter with the lower-case one behind it.
uint16_t LowerLatinExtendedA(uint16_t u) {
    if (In(u, 0x0100, 0x0137) || In(u, 0x014A, 0x0177)) return (u & 1) == 0 ? uint16_t(u + 1) : u;
    if (In(u, 0x0139, 0x0148) || In(u, 0x0179, 0x017E)) return (u & 1) == 1 ? uint16_t(u + 1) : u;
    if (u == 0x0178) return 0x00FF;
    return u;
}

uint16_t LowerGreek(uint16_t u) {
    if (In(u, 0x0391, 0x03A9) && u != 0x03A2) return uint16_t(u + 0x20);
    if (u == 0x0386) return 0x03AC;
    if (In(u, 0x0388, 0x038A)) return uint16_t(u + 0x25);
    if (u == 0x038C) return 0x03CC;
    if (u == 0x038E || u == 0x038F) return uint16_t(u + 0x3F);
    return u;
}

uint16_t LowerCyrillic(uint16_t u) {
    if (In(u, 0x0400, 0x040F)) return uint16_t(u + 0x50);
    if (In(u, 0x0410, 0x042F)) return uint16_t(u + 0x20);
    if (In(u, 0x0460, 0x0481) || In(u, 0x048A, 0x04BF)) return (u & 1) == 0 ? uint16_t(u + 1) : u;
    return u;
}

}  // namespace

uint16_t LowerCaseUnit(uint16_t u) {
    if (u < 0x80) return In(u, 'A', 'Z') ? uint16_t(u + 0x20) : u;
    if (u < 0x100) return (In(u, 0xC0, 0xDE) && u != 0xD7) ? uint16_t(u + 0x20) : u;
    if (u < 0x180) return LowerLatinExtendedA(u);
    if (In(u, 0x0386, 0x03AB)) return LowerGreek(u);
    if (In(u, 0x0400, 0x04BF)) return LowerCyrillic(u);
    if (In(u, 0xFF21, 0xFF3A)) return uint16_t(u + 0x20);
    return u;
}

}  // namespace keel
