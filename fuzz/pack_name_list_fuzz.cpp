// Loads arbitrary bytes as a package name list.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "keel/package/pack_name_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path =
        (std::filesystem::temp_directory_path() / "keel_pack_name_list_fuzz.txt").string();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    keel::PackNameList list;
    list.Load(path.c_str());
    // Whatever was read must be sorted and searchable.
    const keel::PackNameRecord* records = list.Records();
    // The strict comparison refuses equal neighbours too, so each hash may appear only once in the
    // loaded list. With no record or a single one there is no pair to compare.
    for (int32_t i = 1; i < list.Count(); ++i)
        if (records[i].hash <= records[i - 1].hash) __builtin_trap();
    keel::PackNameRecord record;
    // Half the count is a valid index whenever there is a record: one gives 0, five give 2.
    if (list.Count() > 0 && !list.Lookup(records[list.Count() / 2].hash, &record)) __builtin_trap();
    return 0;
}
