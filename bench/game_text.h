// Game-like content for the benchmarks: text with repeats and a share of
// noise, so that compression has real work and most files shrink.
#pragma once

#include <random>
#include <string>

namespace keel_bench {

inline std::string GameText(size_t size, std::mt19937& rng) {
    static const char* words[] = {"sword", "shield", "town", "river", "gold ", "map", "\t12\t", "npc_"};
    std::string s;
    s.reserve(size);
    while (s.size() < size) {
        if (rng() % 8 == 0) {
            for (int i = 0; i < 16; ++i) s += static_cast<char>(rng() & 0xFF);
        } else {
            s += words[rng() % 8];
            s += std::to_string(rng() % 1000);
        }
    }
    s.resize(size);
    return s;
}

}  // namespace keel_bench
