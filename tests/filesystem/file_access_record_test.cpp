/*
 * Checks the record of file openings: which openings end up in it, with what size, and how it
 * behaves when its buffer fills, when several threads write and when the disk fails. A test sets
 * up a root folder and a separate output folder, starts the recorder, opens files or calls
 * RecordFileAccess directly, then stops it and reads back the text files it left. The files can be
 * judged only after StopFileAccessRecord, which writes out what is still held. A fake package
 * source supplies an opening whose size is known beforehand.
 */
#include "keel/filesystem/file_access_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "filesystem/file_access_internal.h"
#include "filesystem/vfs_internal.h"
#include "keel/filesystem/vfs.h"
#include "temp_folder.h"
#include "log_capture.h"
#include "platform/os/os.h"

namespace {

namespace fs = std::filesystem;

// A packed file of a fixed size.
class PackedFile : public keel::IFile {
public:
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void*, uint32_t) override { return 0; }
    const void* GetBuffer() override { return nullptr; }
    int32_t Seek(int32_t, int32_t) override { return 0; }
    int32_t Tell() override { return 0; }
    // The only figure the tests look for: a record of this file must end in 4242, which shows that
    // the size was asked of the opened file.
    uint32_t GetSize() override { return 4242; }
    int32_t IsInPackage() override { return 1; }
    int32_t IsBlockStored() override { return 0; }
    int32_t GetBlockCount() override { return 0; }
    uint32_t GetBlockSize(int32_t) override { return 0; }
    uint32_t ReadBlock(int32_t, void**) override { return 0; }
    void Close() override {}
    // OpenPacked makes a new object for each opening, so Release has to delete it; Close alone
    // frees nothing.
    void Release() override { delete this; }
};

keel::IFile* OpenPacked(const char* path) {
    return std::strcmp(path, "packed.dat") == 0 ? new PackedFile() : nullptr;
}
int32_t PackedExists(const char* path) { return std::strcmp(path, "packed.dat") == 0; }
const keel::FileSource kPackages = {OpenPacked, PackedExists};

class FileAccessRecordTest : public ::testing::Test {
protected:
    // The root and the record folder are kept apart, so that RecordFiles can take whatever lies in
    // the output folder as a record. Capacity 0 is set again here and in TearDown, so a small
    // buffer chosen by one test does not carry over to the next.
    void SetUp() override {
        keel::ResetFileSystemForTest();
        keel::SetRootPath(data.str().c_str());
        keel::SetFileAccessRecordFolderForTest(out.str().c_str());
        keel::SetFileAccessRecordCapacityForTest(0);
    }
    // Stops first, while the output folder is still set: a test that ended early on a failed
    // ASSERT may leave the record running, and stopping writes files.
    void TearDown() override {
        keel::StopFileAccessRecord();
        keel::SetFileAccessRecordFolderForTest(nullptr);
        keel::SetFileAccessRecordCapacityForTest(0);
        keel::ResetFileSystemForTest();
    }

    // The record files written so far, in name order.
    std::vector<std::string> RecordFiles() const {
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(out.path()))
            files.push_back(keel_test::TempFolder::ReadFile(entry.path()));
        return files;
    }

    // Only text closed by a newline counts as a line: "a\nb\nc" gives "a" and "b". A record file
    // cut off in its last line therefore comes up one line short in the counts below.
    static std::vector<std::string> SplitLines(const std::string& text) {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    // The size is compared first because s.size() - tail.size() is unsigned and would wrap for a
    // string shorter than the tail.
    static bool EndsWith(const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    }

    keel_test::TempFolder data;
    keel_test::TempFolder out;
};

TEST_F(FileAccessRecordTest, RecordsEveryOpeningForReading) {
    data.Write("disk.txt", "on disk");
    keel::SetFileSource(keel::SOURCE_PACKAGES, &kPackages);
    ASSERT_EQ(1, keel::StartFileAccessRecord());
    EXPECT_EQ(1, keel::fileAccessRecording);
    // Release is called straight on the result, so an opening that wrongly gave null would crash
    // here instead of failing an expectation.
    keel::OpenFile("disk.txt", 0, 0)->Release();
    keel::OpenFile("disk.txt", 1, 0)->Release();
    EXPECT_EQ(nullptr, keel::OpenFile("missing.txt", 0, 0));
    keel::OpenFile("packed.dat", 0, 0)->Release();
    keel::OpenPackedFile("packed.dat")->Release();
    EXPECT_EQ(nullptr, keel::OpenPackedFile("nowhere.dat"));
    keel::OpenFile("written.txt", 0, 1)->Release();  // writing is never recorded
    ASSERT_EQ(1, keel::StopFileAccessRecord());
    EXPECT_EQ(0, keel::fileAccessRecording);

    std::vector<std::string> files = RecordFiles();
    ASSERT_EQ(1u, files.size());
    std::vector<std::string> lines = SplitLines(files[0]);
    ASSERT_EQ(8u, lines.size());  // header, six openings, closing line
    // The disk file is recorded with 0 although it holds 7 bytes, and a failed opening also gives
    // 0; only the packed file brings its size. The leading space ties the match to the whole path.
    const char* expected[] = {" disk.txt 0",   " disk.txt 0",   " missing.txt 0",
                              " packed.dat 4242", " packed.dat 4242", " nowhere.dat 0"};
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(EndsWith(lines[i + 1], expected[i])) << lines[i + 1];
    EXPECT_EQ(std::string::npos, files[0].find("written.txt"));
    EXPECT_NE(std::string::npos, lines[7].find("thread"));
}

TEST_F(FileAccessRecordTest, AFullBufferIsWrittenOutAndRecordingGoesOn) {
    keel::SetFileAccessRecordCapacityForTest(1024);
    ASSERT_EQ(1, keel::StartFileAccessRecord());
    // The number is used both in the name and as the size, so each of the 200 records can be told
    // from the others afterwards.
    for (int i = 0; i < 200; ++i) keel::RecordFileAccess(("file" + std::to_string(i)).c_str(), i);
    keel::StopFileAccessRecord();

    // Many write-outs within the same second: none overwrites another.
    std::vector<std::string> files = RecordFiles();
    ASSERT_GT(files.size(), 5u);
    std::vector<std::string> records;
    for (const std::string& text : files) {
        std::vector<std::string> lines = SplitLines(text);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_NE(std::string::npos, lines.back().find("ends")) << lines.back();
        // Drops the header and the closing line. The ASSERT on at least two lines above keeps
        // begin() + 1 from passing end() - 1.
        records.insert(records.end(), lines.begin() + 1, lines.end() - 1);
    }
    ASSERT_EQ(200u, records.size());
    for (int i = 0; i < 200; ++i) {
        // For i = 1 the tail is " file1 1", which the record of file11 cannot match, since that
        // one ends in " file11 11". A count of exactly one rules out both a lost and a doubled
        // record.
        std::string tail = " file" + std::to_string(i) + " " + std::to_string(i);
        EXPECT_EQ(1, std::count_if(records.begin(), records.end(),
                                   [&](const std::string& r) { return EndsWith(r, tail); }))
            << tail;
    }
}

TEST_F(FileAccessRecordTest, NothingHappensWhileStopped) {
    keel::RecordFileAccess("ignored.txt", 1);
    data.Write("disk.txt", "x");
    keel::OpenFile("disk.txt", 0, 0)->Release();
    // Stopping a recorder that was not started reports success and leaves no file behind.
    EXPECT_EQ(1, keel::StopFileAccessRecord());
    EXPECT_TRUE(RecordFiles().empty());
    // A second start keeps the running record; null paths add nothing.
    ASSERT_EQ(1, keel::StartFileAccessRecord());
    keel::RecordFileAccess("one.txt", 1);
    ASSERT_EQ(1, keel::StartFileAccessRecord());
    keel::RecordFileAccess(nullptr, 1);
    keel::StopFileAccessRecord();
    std::vector<std::string> files = RecordFiles();
    ASSERT_EQ(1u, files.size());
    // Header, one.txt and closing line. Had the second start begun a new record, or the null path
    // added a line, the number of files or lines would differ.
    EXPECT_EQ(3u, SplitLines(files[0]).size());
}

TEST_F(FileAccessRecordTest, ThreadsRecordWholeLines) {
    keel::SetFileAccessRecordCapacityForTest(16384);
    ASSERT_EQ(1, keel::StartFileAccessRecord());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 250; ++i)
                keel::RecordFileAccess(("t" + std::to_string(t) + "_" + std::to_string(i)).c_str(), 7);
        });
    }
    // The threads must be done before the stop, since a record made after it is dropped and the
    // total would fall below 4 * 250 = 1000.
    for (std::thread& thread : threads) thread.join();
    keel::StopFileAccessRecord();
    size_t records = 0;
    for (const std::string& text : RecordFiles()) {
        std::vector<std::string> lines = SplitLines(text);
        // Skips the first and last line of a file. Written as i + 1 < size rather than i < size -
        // 1, the test also holds for a file without lines, where the subtraction would wrap.
        for (size_t i = 1; i + 1 < lines.size(); ++i) {
            EXPECT_TRUE(EndsWith(lines[i], " 7")) << lines[i];
            ++records;
        }
    }
    EXPECT_EQ(1000u, records);
}

// A record file that cannot be written whole is said once in the log, with
// its name and the reason.
TEST_F(FileAccessRecordTest, AFailedWriteIsSaid) {
    ASSERT_EQ(keel::StartFileAccessRecord(), 1);
    keel::RecordFileAccess("a.txt", 0);
    // Armed after the start and the record, so the first file operation to fail is one made by the
    // stop. It is disarmed right after, before the output is examined.
    keel::os::FailNthFileOperation(1, 0);
    std::string log = keel_test::LogOf([] { keel::StopFileAccessRecord(); });
    keel::os::FailNthFileOperation(0, 0);
    EXPECT_NE(log.find("file_access_"), std::string::npos) << log;
    EXPECT_NE(log.find(".txt: "), std::string::npos) << log;  // the file, then the reason
    // The first and the last place of the words agree only if they do not occur twice.
    EXPECT_EQ(log.find("cannot write"), log.rfind("cannot write")) << log;
}

}  // namespace
