// Packages on a failing disk, under a kill at every single write, sync and
// rename, and with two writers: old entries keep their bytes and names, new
// ones arrive all together or not at all.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fault_walk.h"
#include "keel/hash/name_hash.h"
#include "package_fixture.h"
#include "platform/os/os.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using keel_test::PackageFixture;
using Entries = std::map<std::string, std::string>;  // package name -> content

class PackageDurableTest : public PackageFixture {
protected:
    void TearDown() override {
        keel::os::FailNthFileOperation(0, 0);
        PackageFixture::TearDown();
    }

    // Files under base in the temp folder, as package entries.
    Entries MakeFiles(const std::string& base, const std::string& tag, int count, size_t size) {
        Entries made;
        for (int i = 0; i < count; ++i) {
            std::string name = tag + std::to_string(i) + ".dat";
            std::string content = keel_test::TextBytes(size + 13 * i) + tag + std::to_string(i);
            folder.Write(base + "/" + name, content);
            made["\\" + name] = content;
        }
        return made;
    }

    // "old" when the package holds exactly the old entries, "new" when it
    // holds old and added ones, "none" when there is no package; anything
    // else describes what is wrong. Every entry present must read back
    // byte-identical, with its name and CRC from the name list.
    std::string State(const char* package, const Entries& old, const Entries& added) {
        keel::PackageSet* s = keel::CreatePackageSet();
        s->SetOption(keel::PACK_OPTION_MESSAGES, 2);
        int32_t slot = s->Open(package, keel::PACK_OPEN_READ_ONLY, 1);
        if (slot < 0) {
            s->Release();
            return std::filesystem::exists(folder.path() / package) ? "unreadable package" : "none";
        }
        std::string problem;
        auto present = [&](const Entries& entries) {
            size_t found = 0;
            for (const auto& e : entries) {
                keel::PackFileInfo info;
                if (!s->FindFile(keel::HashFileName(e.first.c_str()), &info)) continue;
                ++found;
                std::string bytes(info.size, '\0');
                uint32_t n = s->ReadEntryData(slot, info.index, &bytes[0], info.size);
                if (n != e.second.size() || bytes != e.second) problem += " bytes of " + e.first;
                if (e.first != info.name) problem += " name of " + e.first + " is '" + info.name + "'";
                if (crc32(0, reinterpret_cast<const Bytef*>(e.second.data()), e.second.size()) != info.crc)
                    problem += " crc of " + e.first;
            }
            return found;
        };
        size_t oldFound = present(old);
        size_t addedFound = present(added);
        uint32_t count = s->GetEntryCount(slot);
        s->Release();
        if (oldFound != old.size()) problem += " lost " + std::to_string(old.size() - oldFound) + " old";
        if (!problem.empty()) return problem;
        if (addedFound == 0 && count == old.size()) return "old";
        if (addedFound == added.size() && count == old.size() + added.size()) return "new";
        return "mixed: " + std::to_string(addedFound) + " of " + std::to_string(added.size()) +
               " new, " + std::to_string(count) + " entries";
    }

    void SaveFixture(const std::vector<std::string>& files) {
        saved_.clear();
        for (const std::string& f : files)
            saved_[f] = std::filesystem::exists(folder.path() / f) ? folder.Read(f) : std::string("\x01missing");
    }
    void RestoreFixture() {
        for (const auto& f : saved_) {
            std::filesystem::remove(folder.path() / f.first);
            std::filesystem::remove(folder.path() / ("." + f.first + ".keel-new"));
            if (f.second != "\x01missing") folder.Write(f.first, f.second);
        }
    }

    std::map<std::string, std::string> saved_;
};

#ifndef _WIN32

// The writes the tests below kill a child in the middle of.
bool AddThree(const Entries& added) {
    keel::PackageSet* s = keel::CreatePackageSet();
    s->SetOption(keel::PACK_OPTION_MESSAGES, 2);
    int32_t slot = s->Open("live.pak", 1, 0);
    s->SetBaseFolder("more");
    bool ok = slot >= 0;
    for (const auto& e : added) ok = ok && s->AddFile(slot, e.first.c_str() + 1);
    ok = ok && s->Close(slot);
    s->Release();
    return ok;
}

bool CopyAll() {
    keel::PackageSet* s = keel::CreatePackageSet();
    s->SetOption(keel::PACK_OPTION_MESSAGES, 2);
    int32_t source = s->Open("extra.pak", keel::PACK_OPEN_READ_ONLY, 1);
    int32_t target = s->Open("live.pak", 1, 1);
    bool ok = source >= 0 && target >= 0;
    for (uint32_t i = 0; ok && i < s->GetEntryCount(source); ++i) {
        uint8_t stored[65536];
        keel::PackFileInfo info;
        // The entries of extra.pak in index order, with their names.
        struct Pick {
            uint32_t wanted;
            uint32_t seen;
            keel::PackFileInfo info;
        } pick = {i, 0, {}};
        int32_t n = 0;
        s->EnumerateFiles(
            [](keel::PackFileInfo* f, void* user) {
                Pick* p = static_cast<Pick*>(user);
                if (f->slot == 0 && static_cast<uint32_t>(f->index) == p->wanted) p->info = *f;
                return 1;
            },
            &pick, &n, nullptr);
        info = pick.info;
        ok = s->ReadRawEntry(source, info.index, stored, sizeof stored) == info.storedSize;
        info.slot = target;
        ok = ok && s->WriteRawEntry(&info, stored);
    }
    ok = ok && s->Close(target);
    s->Release();
    return ok;
}

bool CreateFresh() {
    keel::PackageSet* s = keel::CreatePackageSet();
    s->SetOption(keel::PACK_OPTION_MESSAGES, 2);
    int32_t slot = s->Open("live.pak", 0, 0);
    s->SetBaseFolder("fresh");
    bool ok = slot >= 0 && s->AddFolder(slot, ".", nullptr) && s->Close(slot);
    s->Release();
    return ok;
}

// add, copy and create, each killed at every one of its file operations.
// After each kill the package reads as before or as after the operation,
// and the next writer opens, closes and leaves it so.
TEST_F(PackageDurableTest, AKillAtAnyOperationLosesNothing) {
    Entries old = MakeFiles("src", "old", 40, 300);
    BuildPackage("live.pak");
    Entries more = MakeFiles("more", "more", 3, 5000);
    Entries extra = MakeFiles("extrasrc", "extra", 3, 700);
    {
        int32_t slot = set->Open("extra.pak", 0, 0);
        set->SetBaseFolder("extrasrc");
        ASSERT_TRUE(set->AddFolder(slot, ".", nullptr));
        ASSERT_TRUE(set->Close(slot));
    }
    Entries fresh = MakeFiles("fresh", "fresh", 5, 900);
    SaveFixture({"live.pak", "live.pak.txt"});
    struct Case {
        const char* what;
        std::function<bool()> op;
        Entries before;  // what the package holds before
        Entries added;   // and what the operation adds
    } cases[] = {
        {"add", [&] { return AddThree(more); }, old, more},
        {"copy", [&] { return CopyAll(); }, old, extra},
        // create over an existing package: the old one, or the new one whole
        {"create", [&] { return CreateFresh(); }, old, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string countFile = (folder.path() / "count.txt").string();
        RestoreFixture();
        ASSERT_EQ(keel_test::RunKilledAt(0, c.op, countFile), 0);
        int32_t total = std::stoi(folder.Read("count.txt"));
        bool create = std::string(c.what) == "create";
        // After a whole run: created from fresh alone, or the old entries and the added ones.
        EXPECT_EQ(create ? State("live.pak", fresh, {}) : State("live.pak", c.before, c.added),
                  create ? "old" : "new");
        EXPECT_GT(total, 5);
        int news = 0;
        for (int32_t n = 1; n <= total; ++n) {
            RestoreFixture();
            ASSERT_EQ(keel_test::RunKilledAt(n, c.op, ""), 77) << n;
            std::string state = create ? (State("live.pak", c.before, {}) == "old" ? "old"
                                          : State("live.pak", fresh, {}) == "old" ? "new" : "mixed")
                                       : State("live.pak", c.before, c.added);
            EXPECT_TRUE(state == "old" || state == "new") << "killed at operation " << n << ": " << state;
            if (state == "new") ++news;
            // Tools that read the list beside the package find it too.
            std::string bytes = folder.Read("live.pak");
            keel::PackHeader header;
            ASSERT_GE(bytes.size(), sizeof header);
            memcpy(&header, bytes.data(), sizeof header);
            keel::PackNameList list;
            EXPECT_TRUE(list.LoadMatching(Path("live.pak.txt").c_str(), header.count, header.writeTime,
                                          header.indexCrc))
                << n;
            // The next writer finds the package as the kill left it.
            keel::PackageSet* next = keel::CreatePackageSet();
            next->SetOption(keel::PACK_OPTION_MESSAGES, 2);
            int32_t slot = next->Open("live.pak", 1, 0);
            EXPECT_EQ(slot, 0) << n;
            EXPECT_TRUE(next->Close(slot)) << n;
            next->Release();
            std::string again = create ? (State("live.pak", c.before, {}) == "old" ? "old"
                                          : State("live.pak", fresh, {}) == "old" ? "new" : "mixed")
                                       : State("live.pak", c.before, c.added);
            EXPECT_EQ(again, state) << "after a writer, killed at operation " << n;
        }
        // The commit is one of the last steps: most kills leave the old state.
        EXPECT_GT(news, 0);
        EXPECT_LT(news, total / 2 + 1);
    }
}

// A create that never finishes leaves no file under the package's name.
TEST_F(PackageDurableTest, AnUnfinishedCreateLeavesNoPackage) {
    MakeFiles("fresh", "fresh", 5, 900);
    SaveFixture({"live.pak", "live.pak.txt"});
    RestoreFixture();
    ASSERT_EQ(keel_test::RunKilledAt(0, CreateFresh, (folder.path() / "count.txt").string()), 0);
    int32_t total = std::stoi(folder.Read("count.txt"));
    for (int32_t n = 1; n <= total; ++n) {
        RestoreFixture();
        ASSERT_EQ(keel_test::RunKilledAt(n, CreateFresh, ""), 77);
        std::string state = State("live.pak", {}, {});
        EXPECT_TRUE(state == "none" || State("live.pak", MakeFiles("fresh", "fresh", 5, 900), {}) == "old")
            << "killed at " << n << ": " << state;
    }
}
#endif

// In one process with a failing disk: a failure is reported by the call that
// met it, Close says whether the package was written, and a package Close
// reports as not written keeps exactly its old contents. Blocks written for
// refused files never stay behind the index.
TEST_F(PackageDurableTest, AFailedWriteIsReportedAndTheOldPackageKept) {
    Entries old = MakeFiles("src", "old", 20, 300);
    BuildPackage("live.pak");
    set->Release();
    set = nullptr;
    Entries more = MakeFiles("more", "more", 2, 5000);
    more["\\big.bin"] = keel_test::RandomBytes(3 * 1024 * 1024, 5);  // two blocks
    folder.Write("more/big.bin", more["\\big.bin"]);
    SaveFixture({"live.pak", "live.pak.txt"});
    keel_test::ForEachFault([&] { RestoreFixture(); },
        [&] {
            keel::PackageSet* s = keel::CreatePackageSet();
            s->SetOption(keel::PACK_OPTION_MESSAGES, 2);
            int32_t slot = s->Open("live.pak", 1, 0);
            s->SetBaseFolder("more");
            bool added = true;
            for (const auto& e : more) added = s->AddFile(slot, e.first.c_str() + 1) && added;
            bool closed = s->Close(slot);
            s->Release();
            std::string state = State("live.pak", old, more);
            if (!closed) {
                EXPECT_EQ(state, "old");
            }
            if (closed && added) {
                EXPECT_EQ(state, "new");
            }
            if (closed) {
                std::string bytes = folder.Read("live.pak");
                uint32_t count = 0;
                uint32_t index = 0;
                memcpy(&count, bytes.data() + 4, 4);
                memcpy(&index, bytes.data() + 8, 4);
                EXPECT_EQ(bytes.size(), index + 16ull * count);
            }
            return added && closed;
        },
        [](int32_t, bool) {});
}

// Extracting over existing files: each file is the old one or the new one
// whole, and the count is of the files written.
TEST_F(PackageDurableTest, ExtractReplacesFilesWholeAndCountsSuccesses) {
    Entries old = MakeFiles("src", "old", 6, 20000);
    BuildPackage("live.pak");
    for (const auto& e : old) folder.Write("out/" + e.first.substr(1), "previous");
    std::vector<std::string> outs;
    for (const auto& e : old) outs.push_back("out/" + e.first.substr(1));
    SaveFixture(outs);
    int32_t slot = set->Open("live.pak", keel::PACK_OPEN_READ_ONLY, 1);
    ASSERT_GE(slot, 0);
    keel_test::ForEachFault([&] { RestoreFixture(); },
        [&] {
            int32_t count = -1;
            bool ok = set->ExtractAll(slot, &count, "out", nullptr);
            int32_t whole = 0;
            for (const auto& e : old) {
                std::string now = folder.Read("out/" + e.first.substr(1));
                EXPECT_TRUE(now == "previous" || now == e.second) << e.first;
                if (now == e.second) ++whole;
            }
            EXPECT_EQ(count, whole);
            EXPECT_EQ(ok, whole == static_cast<int32_t>(old.size()));
            EXPECT_EQ(keel_test::LeftTemporaries(folder.path() / "out"), 0);
            return ok;
        },
        [](int32_t, bool) {});
}

// One writer at a time, in this process or another; readers go on.
TEST_F(PackageDurableTest, ASecondWriterIsRefusedAndReadersAreNot) {
    Entries old = MakeFiles("src", "old", 3, 100);
    BuildPackage("live.pak");
    ASSERT_EQ(set->Open("live.pak", 1, 0), 0);
    keel::PackageSet* other = keel::CreatePackageSet();
    testing::internal::CaptureStdout();
    EXPECT_EQ(other->Open("live.pak", 1, 0), -1);
    EXPECT_EQ(other->Open("live.pak", 0, 0), -1);  // nor may a create replace it
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("is being written by another process"), std::string::npos) << said;
    other->SetOption(keel::PACK_OPTION_MESSAGES, 2);
    EXPECT_EQ(other->Open("live.pak", keel::PACK_OPEN_READ_ONLY, 1), 0);
    keel::PackFileInfo info;
    EXPECT_TRUE(other->FindFileByName("\\old1.dat", &info));
    other->SetBaseFolder("src");
    EXPECT_FALSE(other->AddFile(0, "old1.dat"));  // read only
    EXPECT_TRUE(other->Close(0));
    EXPECT_TRUE(set->Close(0));
    EXPECT_EQ(other->Open("live.pak", 1, 0), 0);  // free again
    other->Release();
    EXPECT_EQ(State("live.pak", old, {}), "old");
}

// A create over an existing package replaces it whole at Close; until then
// the old one reads on.
TEST_F(PackageDurableTest, ACreateReplacesAnOldPackageAtClose) {
    Entries old = MakeFiles("src", "old", 4, 100);
    BuildPackage("live.pak");
    Entries fresh = MakeFiles("fresh", "fresh", 3, 200);
    int32_t slot = set->Open("live.pak", 0, 0);
    ASSERT_GE(slot, 0);
    set->SetBaseFolder("fresh");
    ASSERT_TRUE(set->AddFolder(slot, ".", nullptr));
    EXPECT_EQ(State("live.pak", old, {}), "old");
    EXPECT_TRUE(set->Close(slot));
    EXPECT_EQ(State("live.pak", fresh, {}), "old");  // exactly the new entries
    EXPECT_EQ(keel_test::LeftTemporaries(folder.path()), 0);
}

}  // namespace
