/*
 * Checks how files are served from a list of archives through the second package system. The
 * fixture writes two archives, a list that names them and a differing copy on disk, so the text
 * read back tells which source answered. A package system must be both opened and put in use
 * before the file functions ask it. Opened files are also entered in a registry under the address
 * of their content, and the last tests follow that entry and the reference counts until release.
 */
#include "filesystem/second_package_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "archive/open_file_registry_internal.h"
#include "archive/data_buffers.h"
#include "archive_writer.h"
#include "filesystem/vfs_internal.h"
#include "keel/archive/second_package_system.h"
#include "keel/filesystem/vfs.h"
#include "keel/platform/log.h"
#include "platform/log_internal.h"
#include "log_capture.h"
#include "temp_folder.h"

namespace {

using keel_test::LogOf;

// The size limits the copy, so the content needs no terminator.
std::string ReadAll(keel::IFile* file) {
    return std::string(static_cast<const char*>(file->GetBuffer()), file->GetSize());
}

class SecondPackageSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        keel::ResetFileSystemForTest();
        keel::ResetOpenFilesForTest();
        keel::SetRootPath(folder_.str().c_str());
        keel_test::WriteArchive({{"maps\\town\\a.dat", "archived a"}, {"text\\z.txt", "zipped", 1}})
            .Save(folder_.str() + "/base.zvpk");
        // The patch holds just one of the two names and comes second in the list. Through the
        // archives a.dat therefore reads "patched a", while z.txt still comes from the base
        // archive.
        keel_test::WriteArchive({{"maps\\town\\a.dat", "patched a", 2}}).Save(folder_.str() + "/patch.zvpk");
        folder_.Write("list.txt", folder_.str() + "/base.zvpk\n" + folder_.str() + "/patch.zvpk\n");
        folder_.Write("loose.txt", "on disk");
        folder_.Write("text/z.txt", "disk z");
    }
    void TearDown() override {
        // Also runs after tests that closed the system themselves or never opened it, so closing
        // has to be harmless when nothing is open.
        keel::CloseSecondPackageSystem();
        keel::ResetFileSystemForTest();
        keel::ResetOpenFilesForTest();
    }
    std::string List() const { return folder_.str() + "/list.txt"; }

    // Built before SetUp and destroyed after TearDown, so the archives stay on disk until the
    // package system is closed.
    keel_test::TempFolder folder_;
};

TEST_F(SecondPackageSourceTest, BadArgumentsOpenNothing) {
    struct Case {
        const char* list;
        int32_t mode;
        int32_t kind;
    } cases[] = {{"x", 0, 2}, {"x", 5, 2}, {"x", 4, 3}, {"x", 4, 0}, {nullptr, 4, 2}};
    // A non-null list in a row is just a flag: the real list path is passed, so the mode or the
    // kind is what gets refused. Modes 0 and 5 lie just outside 1 to 4.
    for (const auto& c : cases) {
        std::string list = c.list != nullptr ? List() : "";
        // Starts at 1 so that the 0 checked below must come from the call.
        int32_t result = 1;
        std::string log = LogOf([&] {
            result = keel::OpenSecondPackageSystem(c.list != nullptr ? list.c_str() : nullptr, c.mode, c.kind);
        });
        EXPECT_EQ(result, 0) << c.mode << " " << c.kind;
        EXPECT_NE(log.find("assertion failed"), std::string::npos);
    }
    // Being in use is not enough: with nothing opened, a packed file is still not found. A list
    // that does not exist fails even with a valid mode and kind.
    keel::SetSecondPackageSystemInUse(1);
    EXPECT_EQ(keel::OpenPackedFile("maps\\town\\a.dat"), nullptr);
    EXPECT_EQ(keel::OpenSecondPackageSystem((folder_.str() + "/nolist.txt").c_str(), 4, 2), 0);
}

// A miss is reported by each source the archive set asks, and every report
// names the path that was asked for.
TEST_F(SecondPackageSourceTest, EveryMissReportNamesThePath) {
    struct Case {
        int32_t mode;
        int reports;  // disk and archives both asked in modes 1 and 2
    } cases[] = {{1, 2}, {2, 2}, {3, 1}, {4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(keel::OpenSecondPackageSystem(List().c_str(), c.mode, keel::SECOND_PACKAGE_ARCHIVE_SET), 1);
        keel::SetSecondPackageSystemInUse(1);
        std::string log = LogOf([] { EXPECT_EQ(keel::OpenPackedFile("maps\\nowhere\\gone.dat"), nullptr); });
        int reports = 0;
        // Each search starts one character past the last hit, or it would find the same report
        // again.
        for (size_t at = log.find("assertion failed"); at != std::string::npos;
             at = log.find("assertion failed", at + 1)) {
            // If the last line has no line end, end is npos and substr takes the rest of the log.
            size_t end = log.find('\n', at);
            std::string line = log.substr(at, end - at);
            EXPECT_NE(line.find("gone.dat"), std::string::npos) << line;
            ++reports;
        }
        EXPECT_EQ(reports, c.reports) << log;
        // The next round opens the system again in another mode, so this one must be closed first.
        keel::CloseSecondPackageSystem();
    }
}

TEST_F(SecondPackageSourceTest, ServesThePatchedFileWhileInUse) {
    for (int32_t kind : {keel::SECOND_PACKAGE_WIDE_SET, keel::SECOND_PACKAGE_ARCHIVE_SET}) {
        ASSERT_EQ(keel::OpenSecondPackageSystem(List().c_str(), 2, kind), 1);
        keel::SetSecondPackageSystemInUse(1);
        keel::IFile* file = keel::OpenFile("maps\\town\\a.dat", 0, 0);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->IsInPackage(), 1);
        EXPECT_EQ(ReadAll(file), "patched a");
        EXPECT_EQ(keel::OpenFileCount(), 1u);
        keel::OpenFileRecord record;
        // The registry is keyed by the address of the content, so the entry can be looked up from
        // the buffer alone. It holds the path as it was asked for, and goes when the file is
        // released.
        EXPECT_TRUE(keel::FindOpenFile(reinterpret_cast<uintptr_t>(file->GetBuffer()), &record));
        EXPECT_STREQ(record.path, "maps\\town\\a.dat");
        file->Release();
        EXPECT_EQ(keel::OpenFileCount(), 0u);

        file = keel::OpenPackedFile("text/z.txt");  // archived before the disk copy (mode 2)
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(ReadAll(file), "zipped");
        file->Release();
        EXPECT_EQ(keel::FileExists("text\\z.txt"), 1);
        keel::CloseSecondPackageSystem();
    }
}

// An open system that is not in use leaves OpenFile with the disk alone: z.txt gives its disk
// text, and a.dat, which exists just in the archives, is not found.
TEST_F(SecondPackageSourceTest, NotInUseItIsNotAsked) {
    ASSERT_EQ(keel::OpenSecondPackageSystem(List().c_str(), 4, 2), 1);
    keel::IFile* file = keel::OpenFile("text\\z.txt", 0, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->IsInPackage(), 0);
    EXPECT_EQ(ReadAll(file), "disk z");
    file->Release();
    EXPECT_EQ(keel::OpenFile("maps\\town\\a.dat", 0, 0), nullptr);
}

TEST_F(SecondPackageSourceTest, ReadAndSeekStayInsideTheContent) {
    ASSERT_EQ(keel::OpenSecondPackageSystem(List().c_str(), 4, 2), 1);
    keel::SetSecondPackageSystemInUse(1);
    keel::IFile* file = keel::OpenFile("text\\z.txt", 0, 0);  // "zipped"
    ASSERT_NE(file, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(file->Read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "zipp");
    // Two of the six bytes are left, so a request for 16 gives 2, and the next gives 0 at the end.
    EXPECT_EQ(file->Read(buffer, 16), 2u);
    EXPECT_EQ(file->Read(buffer, 16), 0u);
    struct Case {
        int32_t offset, origin, expected;
    } seeks[] = {{2, 0, 2}, {1, 1, 3}, {-1, 2, 5}, {100, 0, 6}, {-100, 1, 0}, {10, 2, 6}};
    // Origins 0, 1 and 2 count from the start, the current position and the end. The rows build on
    // each other: {1, 1} moves from 2 to 3, and {-100, 1} starts at 6 and is held at 0. Targets
    // past the end are held at 6.
    for (const auto& s : seeks) {
        EXPECT_EQ(file->Seek(s.offset, s.origin), s.expected) << s.offset << "," << s.origin;
        EXPECT_EQ(file->Tell(), s.expected);
    }
    EXPECT_EQ(file->Write("x", 1), 0u);
    EXPECT_EQ(file->GetBlockCount(), 0);
    std::string log = LogOf([&] {
        EXPECT_EQ(file->Read(nullptr, 4), 0u);
        EXPECT_EQ(file->Read(buffer, 0), 0u);
    });
    EXPECT_NE(log.find("assertion failed"), std::string::npos);
    file->Release();
}

// A provider that hands out one shared buffer, to open two files on the same content.
class SharedContentProvider : public keel::IFileProvider, public keel::IFileHandle {
public:
    explicit SharedContentProvider(keel::IDataBuffer* content) : content_(content) {}
    int32_t QueryInterface(const void*, void**) override { return -1; }
    int32_t AddRef() override { return ++refs_; }
    // Counts without deleting, because the object lives on the test's stack.
    int32_t Release() override { return --refs_; }
    bool OpenFile(const char*, keel::IFileHandle** handle) override {
        // The provider is its own handle, so handing it out takes a reference that the receiver
        // has to give back.
        AddRef();
        *handle = this;
        return true;
    }
    bool Open(keel::IDataBuffer** content) override {
        // Each open gives its caller a separate reference to the same buffer.
        content_->AddRef();
        *content = content_;
        return true;
    }
    // The 1 stands for the test's own reference. Finding 1 again at the end shows that all the
    // others were returned.
    int32_t refs_ = 1;

private:
    keel::IDataBuffer* content_;
};

TEST_F(SecondPackageSourceTest, SharedContentLeavesTheRegistryWithItsLastFile) {
    keel::IDataBuffer* content = keel::CreateMemoryBuffer(4);
    std::memcpy(content->GetData(), "same", 4);
    SharedContentProvider provider(content);
    keel::InstallSecondPackageProvider(&provider);
    keel::SetSecondPackageSystemInUse(1);
    keel::IFile* first = keel::OpenPackedFile("a");
    keel::IFile* second = nullptr;
    LogOf([&] { second = keel::OpenPackedFile("b"); });  // same key: its registration is refused
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Taken while the test still holds the buffer. Both files have this address as their key.
    uintptr_t key = reinterpret_cast<uintptr_t>(content->GetData());
    content->Release();  // the two files are its only holders now
    first->Release();
    // The second file still uses the content, so the entry must outlive the first. A null record
    // asks just whether the key is there.
    EXPECT_TRUE(keel::FindOpenFile(key, nullptr));
    second->Release();
    EXPECT_FALSE(keel::FindOpenFile(key, nullptr));
    // Closing gives up the provider's reference. It has to happen here, since the provider is gone
    // by the time TearDown runs.
    keel::CloseSecondPackageSystem();
    EXPECT_EQ(provider.refs_, 1);
}

}  // namespace
