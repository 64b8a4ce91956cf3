/*
 * Checks memory-mapped files from opening to the last release: which arguments are refused, which
 * bytes a view shows and when writes reach the disk. A typical test writes a file into a temporary
 * folder, opens it as a MappedFile, maps a range as a MappedView and compares the bytes with those
 * written. Files and views are reference counted and released separately, so either may be let go
 * first. The count of mapped bytes and the mapping granularity outlive a single test, so tests
 * measure changes in the first and reset the second.
 */
#include "keel/platform/mapped_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/mapped_file_internal.h"
#include "platform/os/os_mapping.h"
#include "temp_folder.h"

namespace {

using keel::MappedFile;
using keel::MappedView;

// The i * 7 term alone repeats every 256 bytes; i / 251 breaks that cycle, so a view that starts a
// whole granule off shows other bytes. Offsets 70000 and 4464, 64 KiB apart, differ by 278 - 17 =
// 261, which is 5 in the low byte.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

class MappedFileTest : public ::testing::Test {
protected:
    void TearDown() override { keel::os::SetMappingGranularityForTest(0); }

    // Writes f.bin afresh and returns the file with one reference, which the caller must release.
    // A fatal ASSERT needs a function returning void, so this one uses EXPECT; a failed open
    // yields null and callers check for that.
    MappedFile* Open(const std::string& content, uint32_t access = keel::MAPPED_READ_ONLY) {
        folder_.Write("f.bin", content);
        MappedFile* file = nullptr;
        EXPECT_EQ(keel::OpenMappedFile(Path().c_str(), access, &file), 1);
        return file;
    }
    std::string Path() const { return (folder_.path() / "f.bin").string(); }

    keel_test::TempFolder folder_;
};

TEST_F(MappedFileTest, ViewAtAnUnalignedOffsetMapsFromTheGranuleBelow) {
    // A fixed 64 KiB granule keeps the byte counts below the same on every system. It is refused
    // where the system's own granularity does not divide it, and the test then stops here.
    ASSERT_TRUE(keel::os::SetMappingGranularityForTest(65536));
    std::string content = Pattern(70100);
    MappedFile* file = Open(content);
    ASSERT_NE(file, nullptr);
    int32_t before = keel::MappedViewBytes();
    MappedView* view = nullptr;
    ASSERT_EQ(file->MapView(70000, 100, &view), 1);
    EXPECT_EQ(view->GetSize(), 100u);
    // 4464 bytes lie between the granule at 65536 and the requested byte.
    EXPECT_EQ(keel::MappedViewBytes() - before, 4564);
    // GetData points at the requested byte, not at the start of the granule, so the 4464 leading
    // bytes show up only in the count.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(view->GetData()), 100), content.substr(70000, 100));
    view->Release();
    EXPECT_EQ(keel::MappedViewBytes(), before);
    file->Release();
}

TEST_F(MappedFileTest, SizeZeroMapsToTheEnd) {
    std::string content = Pattern(1000);
    MappedFile* file = Open(content);
    ASSERT_NE(file, nullptr);
    uint32_t size = 0;
    ASSERT_EQ(file->GetSize(&size), 1);
    EXPECT_EQ(size, 1000u);
    MappedView* view = nullptr;
    // An offset equal to the size leaves nothing to map and is refused; 999 is the last offset
    // that works and gives one byte.
    EXPECT_EQ(file->MapView(1000, 0, &view), 0);
    ASSERT_EQ(file->MapView(999, 0, &view), 1);
    EXPECT_EQ(view->GetSize(), 1u);
    EXPECT_EQ(view->GetData()[0], static_cast<uint8_t>(content[999]));
    view->Release();
    EXPECT_EQ(file->GetSize(nullptr), 0);
    EXPECT_EQ(file->MapView(0, 10, nullptr), 0);
    file->Release();
}

TEST_F(MappedFileTest, RangesPastTheEndAreRefused) {
    MappedFile* file = Open(Pattern(5000));
    ASSERT_NE(file, nullptr);
    MappedView* view = nullptr;
    EXPECT_EQ(file->MapView(4990, 11, &view), 0);
    EXPECT_EQ(file->MapView(0, 5001, &view), 0);
    // In 32 bits this offset plus size wraps to 0x100, which would seem to lie inside the 5000
    // bytes.
    EXPECT_EQ(file->MapView(0xFFFFFF00u, 0x200, &view), 0);
    ASSERT_EQ(file->MapView(4990, 10, &view), 1);
    view->Release();
    file->Release();
}

TEST_F(MappedFileTest, BadArgumentsFailBeforeOpening) {
    folder_.Write("f.bin", "abc");
    // A non-null marker that is never dereferenced: it must come through the refused calls
    // unchanged, which shows that they do not write the output.
    MappedFile* file = reinterpret_cast<MappedFile*>(this);
    for (uint32_t access : {0u, 3u, 5u, 7u, 8u}) {
        EXPECT_EQ(keel::OpenMappedFile(Path().c_str(), access, &file), 0) << access;
    }
    EXPECT_EQ(file, reinterpret_cast<MappedFile*>(this));
    // Access 4 opens files in other tests, so from here on the refusals come from the path, the
    // output pointer or the empty file.
    EXPECT_EQ(keel::OpenMappedFile(nullptr, 4, &file), 0);
    EXPECT_EQ(keel::OpenMappedFile(Path().c_str(), 4, nullptr), 0);
    EXPECT_EQ(keel::OpenMappedFile((folder_.str() + "/missing.bin").c_str(), 4, &file), 0);
    folder_.Write("empty.bin", "");
    EXPECT_EQ(keel::OpenMappedFile((folder_.str() + "/empty.bin").c_str(), 4, &file), 0);
}

TEST_F(MappedFileTest, ViewKeepsItsFileAlive) {
    std::string content = Pattern(3000);
    MappedFile* file = Open(content);
    ASSERT_NE(file, nullptr);
    MappedView* view = nullptr;
    ASSERT_EQ(file->MapView(100, 200, &view), 1);
    EXPECT_EQ(file->Release(), 1);  // the view still holds it
    EXPECT_EQ(std::string(reinterpret_cast<char*>(view->GetData()), 200), content.substr(100, 200));
    EXPECT_EQ(view->AddRef(), 2);
    EXPECT_EQ(view->Release(), 1);
    // The test gave up its own file reference above, so it must not touch the file pointer again
    // once this view is gone.
    EXPECT_EQ(view->Release(), 0);
}

TEST_F(MappedFileTest, WritesReachTheFileOnlyInReadWriteMode) {
    for (uint32_t access : {keel::MAPPED_READ_WRITE, keel::MAPPED_COPY_ON_WRITE}) {
        MappedFile* file = Open("hello world", access);
        ASSERT_NE(file, nullptr);
        MappedView* view = nullptr;
        ASSERT_EQ(file->MapView(6, 5, &view), 1);
        view->GetData()[0] = 'W';
        EXPECT_EQ(view->GetData()[0], 'W');
        view->Release();
        file->Release();
        EXPECT_EQ(folder_.Read("f.bin"), access == keel::MAPPED_READ_WRITE ? "hello World" : "hello world");
    }
}

TEST_F(MappedFileTest, QueryInterfaceAlwaysFails) {
    MappedFile* file = Open("x");
    ASSERT_NE(file, nullptr);
    // Starts non-null so that the check below proves the failing call clears it.
    void* out = this;
    EXPECT_EQ(file->QueryInterface(nullptr, &out), static_cast<int32_t>(0x80004005u));
    EXPECT_EQ(out, nullptr);
    file->Release();
}

TEST_F(MappedFileTest, FilesOfFourGibibytesHaveNoSize) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a sparse file";
#endif
    folder_.Write("f.bin", "");
    std::error_code ec;
    std::filesystem::resize_file(folder_.path() / "f.bin", 0x100000000ull + 200, ec);
    if (ec) GTEST_SKIP() << "no sparse files here";
    MappedFile* file = nullptr;
    ASSERT_EQ(keel::OpenMappedFile(Path().c_str(), 4, &file), 1);
    uint32_t size = 0;
    EXPECT_EQ(file->GetSize(&size), 0);  // not the low half, 200
    MappedView* view = nullptr;
    // Size 0 asks for everything up to the end, which a 32-bit size cannot express here, although
    // opening the file succeeded.
    EXPECT_EQ(file->MapView(0, 0, &view), 0);
    file->Release();
}

// Without its descriptor a file keeps its views, its size and new views; on
// POSIX it is then known by its path, so once that names another file it
// refuses both (on Windows the mapping object still names the mapped file).
TEST_F(MappedFileTest, AReleasedDescriptorKeepsTheMappingUsable) {
    std::string content = Pattern(9000);
    MappedFile* file = Open(content);
    ASSERT_NE(file, nullptr);
    MappedView* before = nullptr;
    ASSERT_EQ(file->MapView(10, 100, &before), 1);
    ASSERT_TRUE(keel::ReleaseMappedFileDescriptor(file));
    EXPECT_TRUE(keel::ReleaseMappedFileDescriptor(file));  // once is enough
    uint32_t size = 0;
    EXPECT_EQ(file->GetSize(&size), 1);
    EXPECT_EQ(size, 9000u);
    MappedView* after = nullptr;
    ASSERT_EQ(file->MapView(8000, 0, &after), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(after->GetData()), after->GetSize()), content.substr(8000));
    after->Release();

    folder_.Write("other.bin", "another file");
    std::error_code failed;
    // Puts another file under the mapped file's name. The system may refuse to replace a file in
    // use, so the checks on the new name run only if this worked.
    std::filesystem::rename(folder_.path() / "other.bin", Path(), failed);
    if (!failed) {
#ifdef _WIN32
        // The mapping object still names the mapped file itself.
        EXPECT_EQ(file->GetSize(&size), 1);
        EXPECT_EQ(size, 9000u);
#else
        EXPECT_EQ(file->GetSize(&size), 0);
        // The replacement holds 12 bytes, enough for these 10, so the refusal comes from its being
        // another file and not from the range.
        EXPECT_EQ(file->MapView(0, 10, &after), 0);
#endif
    }
    // Views made before are the old file's, whatever happened to its name.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(before->GetData()), 100), content.substr(10, 100));
    before->Release();
    file->Release();
}

// The count is kept in full; the exported 32-bit one stops at 2 GiB - 1
// instead of turning negative.
TEST_F(MappedFileTest, MoreThanTwoGibibytesMappedAreCountedInFull) {
    if (sizeof(void*) < 8) GTEST_SKIP() << "needs the address space of a 64-bit build";
    folder_.Write("f.bin", "");
    std::error_code ec;
    const uint64_t length = 0xC0000000ull;  // 3 GiB, sparse
    std::filesystem::resize_file(folder_.path() / "f.bin", length, ec);
    if (ec) GTEST_SKIP() << "no sparse files here";
    MappedFile* file = nullptr;
    ASSERT_EQ(keel::OpenMappedFile(Path().c_str(), 4, &file), 1);
    int64_t before = keel::MappedViewBytes64();
    MappedView* view = nullptr;
    ASSERT_EQ(file->MapView(0, 0, &view), 1);
    EXPECT_EQ(keel::MappedViewBytes64() - before, static_cast<int64_t>(length));
    EXPECT_EQ(keel::MappedViewBytes(), 0x7FFFFFFF);
    view->Release();
    EXPECT_EQ(keel::MappedViewBytes64(), before);
    file->Release();
}

TEST(MappingGranularity, OnlyMultiplesOfTheSystemsAreAccepted) {
    // Runs without the fixture, so it relies on earlier tests having reset the granularity and
    // must reset it itself at the end.
    uint32_t system = keel::os::MappingGranularity();
    EXPECT_FALSE(keel::os::SetMappingGranularityForTest(system + 1));
    // A refused value must leave the granularity in force as it was.
    EXPECT_EQ(keel::os::MappingGranularity(), system);
    EXPECT_TRUE(keel::os::SetMappingGranularityForTest(system * 4));
    EXPECT_EQ(keel::os::MappingGranularity(), system * 4);
    EXPECT_TRUE(keel::os::SetMappingGranularityForTest(0));
}

}  // namespace
