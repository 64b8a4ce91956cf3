// keel-pack gives the same bytes for the same files (the tool named by
// KEEL_PACK_TOOL; skipped when it is not set): with SOURCE_DATE_EPOCH or
// --mtime every recorded time is that time, and files are taken in byte
// order of their stored names, whatever the disk's order and times.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "keel/archive/archive_format.h"
#include "keel/hash/name_hash.h"
#include "keel/package/pack_name_list.h"
#include "keel/package/package_format.h"
#include "keel/platform/path_hash.h"
#include "package_fixture.h"
#include "temp_folder.h"
#include "tool_runner.h"

namespace {

const uint32_t kEpoch = 1700000000u;

void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
#endif
}

uint32_t U32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

class KeelPackReproducible : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tool_.Find()) GTEST_SKIP() << "KEEL_PACK_TOOL is not set";
        // Names whose byte order differs from a walk that sorts each folder
        // by bare name ("a.txt" < "a\x" since '.' < '\'; "B" < "a" < "b").
        files_ = {{"a.txt", "a text"},
                  {"a/x.txt", keel_test::TextBytes(4000)},
                  {"a-b.txt", "dash"},
                  {"B.txt", "upper"},
                  {"b/c/d.txt", keel_test::TextBytes(900)},
                  {"z.bin", keel_test::RandomBytes(3000, 7)},
                  {"text/big.txt", keel_test::TextBytes(0x240000)}};
        for (const auto& f : files_) names_.push_back("\\" + Backslashed(f.first));
        std::sort(names_.begin(), names_.end());
    }
    void TearDown() override { SetEnvironment("SOURCE_DATE_EPOCH", nullptr); }

    static std::string Backslashed(std::string path) {
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }

    // The same files in two trees: written in opposite orders, and the
    // second with other file and folder times.
    void WriteTrees() {
        for (auto it = files_.begin(); it != files_.end(); ++it) folder.Write("one/" + it->first, it->second);
        for (auto it = files_.rbegin(); it != files_.rend(); ++it) folder.Write("two/" + it->first, it->second);
        auto then = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 300);
        int step = 0;
        for (const auto& item : std::filesystem::recursive_directory_iterator(folder.path() / "two")) {
            // Wine refuses to set a folder's time; a file's must be set.
            std::error_code ec;
            std::filesystem::last_write_time(item.path(), then + std::chrono::minutes(++step), ec);
            if (!item.is_directory()) {
                ASSERT_FALSE(ec) << item.path() << ": " << ec.message();
            }
        }
        folder.Write("base/a.txt", "older a text");
        folder.Write("base/z.bin", files_.at("z.bin"));
    }

    int Run(const std::string& args) {
        int status = tool_.Run(args, folder);
        err = tool_.err;
        return status;
    }
    std::string Q(const std::string& relative) const { return "\"" + (folder.path() / relative).string() + "\""; }
    std::string Bytes(const std::string& relative) const { return folder.Read(relative); }

    // The package names of a .pak in the order their data lies in the file.
    std::vector<std::string> PackageDataOrder(const std::string& relative) const {
        std::string bytes = Bytes(relative);
        std::map<uint32_t, std::string> byHash;
        for (const std::string& name : names_) byHash[keel::HashFileName(name.c_str())] = name;
        std::map<uint32_t, std::string> byOffset;
        uint32_t count = U32(bytes, 4);
        uint32_t index = U32(bytes, 8);
        for (uint32_t i = 0; i < count && index + 16 * (i + 1) <= bytes.size(); ++i)
            byOffset[U32(bytes, index + 16 * i + 4)] = byHash[U32(bytes, index + 16 * i)];
        std::vector<std::string> order;
        for (const auto& entry : byOffset) order.push_back(entry.second);
        return order;
    }

    // The same for an archive with hash kind 1, by its block records.
    std::vector<std::string> ArchiveDataOrder(const std::string& relative) const {
        std::string bytes = Bytes(relative);
        keel::ArchiveHeader h;
        if (bytes.size() < sizeof h) return {};
        std::memcpy(&h, bytes.data(), sizeof h);
        std::map<uint32_t, std::string> byKey;
        for (const std::string& name : names_) {
            uint32_t key = 0;
            keel::HashPath(1, name.c_str() + 1, &key);
            byKey[key] = name;
        }
        std::map<uint64_t, std::string> byOffset;
        for (uint64_t i = 0; i < h.indexSize / keel::ARCHIVE_INDEX_ENTRY_SIZE; ++i) {
            keel::ArchiveIndexEntry entry;
            keel::ArchiveBlockRecord record;
            std::memcpy(&entry, bytes.data() + h.indexOffset + i * sizeof entry, sizeof entry);
            std::memcpy(&record, bytes.data() + h.blockTableOffset + i * sizeof record, sizeof record);
            byOffset[record.offset] = byKey[entry.key];
        }
        std::vector<std::string> order;
        for (const auto& entry : byOffset) order.push_back(entry.second);
        return order;
    }

    keel_test::TempFolder folder;
    keel_test::ToolRunner tool_;
    std::map<std::string, std::string> files_;
    std::vector<std::string> names_;  // "\a.txt"..., in byte order
    std::string err;
};

TEST_F(KeelPackReproducible, SameFilesGiveTheSameBytes) {
    WriteTrees();
    // Threads, where the tool has them, must not change a byte either.
    bool threads = Run("create " + Q("probe.pak") + " -C " + Q("one") + " -j 2 -q") != 2;
    std::string jobs[2] = {threads ? " -j 1" : "", threads ? " -j 4" : ""};
    // Tree one takes the time from the environment; tree two from --mtime,
    // which wins over the environment's other value.
    const std::string tree[2] = {"one", "two"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(tree[i]);
        SetEnvironment("SOURCE_DATE_EPOCH", std::to_string(i == 0 ? kEpoch : kEpoch + 77).c_str());
        std::string time = i == 0 ? "" : " --mtime " + std::to_string(kEpoch);
        const std::string& t = tree[i];
        ASSERT_EQ(Run("create " + Q(t + ".pak") + " -C " + Q(t) + time + jobs[i] + " -q"), 0) << err;
        ASSERT_EQ(Run("create " + Q(t + "-added.pak") + " -C " + Q(t) + " b a" + time + jobs[i] + " -q"), 0) << err;
        ASSERT_EQ(Run("add " + Q(t + "-added.pak") + " -C " + Q(t) + " text z.bin a.txt a-b.txt B.txt" + time +
                      jobs[i] + " -q"), 0) << err;
        ASSERT_EQ(Run("archive " + Q(t + ".zvpk") + " -C " + Q(t) + " ." + time + " -q"), 0) << err;
        ASSERT_EQ(Run("diff " + Q("base") + " " + Q(t) + " -o " + Q(t + "-patch.pak") + time + " -q"), 0) << err;
    }
    for (const char* suffix : {".pak", ".pak.txt", "-added.pak", "-added.pak.txt", ".zvpk", "-patch.pak",
                               "-patch.pak.txt"}) {
        SCOPED_TRACE(suffix);
        std::string one = Bytes(std::string("one") + suffix);
        ASSERT_FALSE(one.empty());
        EXPECT_TRUE(one == Bytes(std::string("two") + suffix));
    }

    // Every recorded time is the one asked for.
    EXPECT_EQ(U32(Bytes("one.pak"), 20), kEpoch);
    keel::PackNameList list;
    ASSERT_TRUE(list.Load((folder.path() / "two.pak.txt").string().c_str()));
    EXPECT_EQ(list.PackageTime(), kEpoch);
    ASSERT_EQ(list.Count(), static_cast<int32_t>(files_.size()));
    for (int32_t i = 0; i < list.Count(); ++i) EXPECT_EQ(list.Records()[i].modifyTime, kEpoch) << i;

    // Data in byte order of the names, not the order the disk lists them in.
    EXPECT_EQ(PackageDataOrder("two.pak"), names_);
    EXPECT_EQ(ArchiveDataOrder("two.zvpk"), names_);
}

// Without a fixed time the header records the clock and the name list each
// file's own time; a malformed SOURCE_DATE_EPOCH is refused.
TEST_F(KeelPackReproducible, WithoutAFixedTimeTheFilesOwnTimesAreKept) {
    folder.Write("one/a.txt", "a text");
    auto then = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    std::filesystem::last_write_time(folder.path() / "one/a.txt", then);
    ASSERT_EQ(Run("create " + Q("one.pak") + " -C " + Q("one") + " -q"), 0) << err;
    keel::PackNameList list;
    ASSERT_TRUE(list.Load((folder.path() / "one.pak.txt").string().c_str()));
    ASSERT_EQ(list.Count(), 1);
    uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    EXPECT_LT(list.Records()[0].modifyTime, now - 24 * 3600 * 29);
    EXPECT_GE(list.PackageTime(), now - 600);
    for (const char* bad : {"yesterday", "-5", "0", "99999999999", "12x"}) {
        SetEnvironment("SOURCE_DATE_EPOCH", bad);
        EXPECT_EQ(Run("create " + Q("bad.pak") + " -C " + Q("one") + " -q"), 2) << bad;
        EXPECT_NE(err.find("SOURCE_DATE_EPOCH"), std::string::npos) << err;
    }
    // Commands that write nothing do not look at it.
    EXPECT_EQ(Run("list " + Q("one.pak")), 0) << err;
}

}  // namespace
