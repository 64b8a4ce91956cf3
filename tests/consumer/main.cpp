// Links against the installed library and checks a few answers.
#include <cstdio>
#include <cstring>

#include <keel/keel.h>

int main() {
    if (keel::HashFileName("\\data\\a.txt") != 0x37EDC028u) {
        std::puts("consumer: wrong hash");
        return 1;
    }
    char out[keel::KEEL_MAX_PATH];
    keel::JoinPath("maps", "town.dat", out);
    if (std::strcmp(out, "maps\\town.dat") != 0) {
        std::puts("consumer: wrong path");
        return 1;
    }
    std::puts("consumer: ok");
    return 0;
}
