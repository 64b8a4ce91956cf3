// OpenPackedFileByHash, which keel-mount reads entries without a name with:
// the package step alone, by name hash, in list order.
#include <gtest/gtest.h>

#include "keel/archive/second_package_system.h"
#include "keel/filesystem/package_source.h"
#include "keel/filesystem/packed_file_by_hash.h"
#include "keel/filesystem/vfs.h"
#include "keel/hash/name_hash.h"
#include "mount_fixture.h"

namespace {

using namespace keel_mount_test;

// Starts with one backslash and turns each '/' into another, so "/tmp/t" becomes "\\tmp\t" with
// two leading backslashes; other characters pass through unchanged.
std::string Library(const std::string& native) {
    std::string out = "\\";
    for (char c : native) out += c == '/' ? '\\' : c;
    return out;
}

std::string Content(keel::IFile* f) {
    if (f == nullptr) return "<none>";
    std::string bytes(f->GetSize(), '\0');
    // Cut to the count Read returns, so a short read shows up as a mismatch instead of being
    // hidden by zero padding.
    bytes.resize(f->Read(&bytes[0], static_cast<uint32_t>(bytes.size())));
    f->Release();
    return bytes;
}

TEST(PackedFileByHashTest, FindsEntriesByHashInListOrder) {
    ASSERT_FALSE(PackTool().empty()) << "KEEL_PACK_TOOL is not set";
    keel_test::TempFolder t;
    t.Write("a/maps/one.txt", "first package\n");
    t.Write("a/shared.txt", "shared, first package\n");
    t.Write("b/shared.txt", "shared, second package\n");
    t.Write("b/two.txt", "second package\n");
    t.Write("b/big.bin", PatternText(3000000, 3));
    std::string out;
    ASSERT_TRUE(PackFolder(t.str() + "/a.pak", t.str() + "/a", &out)) << out;
    ASSERT_TRUE(PackFolder(t.str() + "/b.pak", t.str() + "/b", &out)) << out;
    // Both packages hold shared.txt with different text, so the content that comes back tells
    // which of them was searched first.
    t.Write("packages.ini", "[Packages]\n0=a.pak\n1=b.pak\n");
    keel::SetRootPath(Library(t.str()).c_str());
    // Not there before packages are open.
    EXPECT_EQ(keel::OpenPackedFileByHash(keel::HashFileName("\\shared.txt")), nullptr);
    ASSERT_EQ(keel::OpenPackages(Library(t.str() + "/packages.ini").c_str(), "Packages"), 1);

    struct Case {
        const char* name;
        std::string expected;
    } cases[] = {
        {"\\maps\\one.txt", "first package\n"},
        {"\\MAPS/One.TXT", "first package\n"},       // the hash folds case and separators
        {"\\shared.txt", "shared, first package\n"},  // the first package in the list wins
        {"\\two.txt", "second package\n"},
        {"\\big.bin", t.Read("b/big.bin")},           // block-stored
        {"\\none.txt", "<none>"},
    };
    // Content releases each file, so the loop leaves none open.
    for (const Case& c : cases)
        EXPECT_EQ(Content(keel::OpenPackedFileByHash(keel::HashFileName(c.name))), c.expected) << c.name;
    EXPECT_EQ(keel::OpenPackedFileByHash(0), nullptr);

    // Pieces read as the whole.
    keel::IFile* f = keel::OpenPackedFileByHash(keel::HashFileName("\\big.bin"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->IsInPackage(), 1);
    // Origin 0 counts from the start. The piece ends at 2105000, inside the 3000000 bytes, so Read
    // must return all 5000.
    EXPECT_EQ(f->Seek(2100000, 0), 2100000);
    std::string piece(5000, '\0');
    EXPECT_EQ(f->Read(&piece[0], 5000), 5000u);
    EXPECT_EQ(piece, t.Read("b/big.bin").substr(2100000, 5000));
    f->Release();

    keel::ClosePackages();
    // The same hash was found in b.pak above, so null here comes from closing the packages.
    EXPECT_EQ(keel::OpenPackedFileByHash(keel::HashFileName("\\two.txt")), nullptr);
    keel::SetRootPath(nullptr);
}

}  // namespace
