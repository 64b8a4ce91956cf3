/*
 * Reads files out of real packages through the file layer and compares the content with what was
 * packed. A test writes files under src, builds a package from them, names it in an ini list and
 * opens that list; from then on OpenPackedFile looks in the packages only, while OpenFile weighs
 * packages against loose files. The opened packages are state shared by the whole process, so they
 * are closed after every test. Further tests cover where packages are looked for, how skipped ones
 * are logged, and reading from many threads.
 */
#include "keel/filesystem/package_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../package/package_fixture.h"
#include "keel/filesystem/vfs.h"
#include "log_capture.h"

namespace {

class PackageSourceTest : public keel_test::PackageFixture {
protected:
    // Packages are closed before the base fixture is torn down, because they were opened from
    // files in its folder.
    void TearDown() override {
        keel::ClosePackages();
        PackageFixture::TearDown();
    }

    // Builds a.pak from the files under src and opens it through list.ini.
    void OpenPackage(int32_t threshold = 0) {
        BuildPackage("a.pak", threshold);
        folder.Write("list.ini", "[Packages]\n0=a.pak\n");
        // A failed ASSERT leaves only this helper, not the calling test, which is why callers
        // still check the file they open for null.
        ASSERT_EQ(keel::OpenPackages("list.ini", "Packages"), 1);
    }

    static std::string ReadInPieces(keel::IFile* file, std::mt19937& rng, uint32_t most) {
        std::string out;
        std::vector<char> piece(most);
        for (;;) {
            // Asks for 1 to most bytes, never 0: a read of 0 bytes would look like the end of the
            // file and cut the result short. The buffer holds most bytes, so the largest request
            // fits.
            uint32_t n = file->Read(piece.data(), 1 + rng() % most);
            if (n == 0) return out;
            out.append(piece.data(), n);
        }
    }
};

TEST_F(PackageSourceTest, PackedFilesReadInPiecesSeekAndHandOutTheirContent) {
    const std::string text = keel_test::TextBytes(20000);
    folder.Write("src/maps/a.txt", text);
    OpenPackage();
    keel::IFile* file = keel::OpenPackedFile("maps\\a.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->IsInPackage(), 1);
    EXPECT_EQ(file->GetSize(), text.size());
    std::mt19937 rng(5);
    EXPECT_EQ(ReadInPieces(file, rng, 3000), text);
    char c;
    EXPECT_EQ(file->Read(&c, 1), 0u);
    // Origins are 0 for the start, 1 for the current position and 2 for the end, and Seek returns
    // the new position. Targets outside the file are held to its ends: -10 from the start gives 0,
    // and 100 past the end gives 20000.
    EXPECT_EQ(file->Seek(-10, 0), 0);
    EXPECT_EQ(file->Seek(100, 2), static_cast<int32_t>(text.size()));
    EXPECT_EQ(file->Seek(-50, 1), static_cast<int32_t>(text.size() - 50));
    // An unknown origin leaves the position at 19950, where the step before put it.
    EXPECT_EQ(file->Seek(7, 3), static_cast<int32_t>(text.size() - 50));  // no such origin
    EXPECT_EQ(file->Seek(7, -1), static_cast<int32_t>(text.size() - 50));
    const void* whole = file->GetBuffer();
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(whole), text.size()), text);
    EXPECT_EQ(file->GetBuffer(), whole);
    // Reads after GetBuffer come from the content and keep the position.
    std::string tail(100, '\0');
    // 100 bytes are asked for at position 19950 of 20000, so 50 come back. GetBuffer in between
    // must not have moved the position.
    EXPECT_EQ(file->Read(&tail[0], 100), 50u);
    EXPECT_EQ(tail.substr(0, 50), text.substr(text.size() - 50));
    EXPECT_EQ(file->Seek(-5, 0), 0);
    EXPECT_EQ(ReadInPieces(file, rng, 7000), text);
    EXPECT_EQ(file->Write("x", 1), 0u);
    file->Release();
}

TEST_F(PackageSourceTest, SearchOrderDecidesBetweenPackageAndDisk) {
    folder.Write("src/both.txt", "packed");
    folder.Write("src/only.txt", "only packed");
    OpenPackage();
    // Written to the root after the package was built from src, so both.txt exists twice with
    // different content, and the text read tells which one was opened.
    folder.Write("both.txt", "loose");
    folder.Write("disk.txt", "on disk");
    // Takes over the file and releases it. The prefix comes from IsInPackage, so the file's own
    // account of its origin is checked together with its bytes.
    auto content = [](keel::IFile* file) {
        if (file == nullptr) return std::string("<null>");
        std::string s(file->GetSize(), '\0');
        file->Read(&s[0], file->GetSize());
        std::string from = file->IsInPackage() ? "package:" : "disk:";
        file->Release();
        return from + s;
    };
    keel::SetPackagesFirst(0);
    EXPECT_EQ(content(keel::OpenFile("both.txt", 0, 0)), "disk:loose");
    EXPECT_EQ(content(keel::OpenFile("only.txt", 0, 0)), "package:only packed");
    keel::SetPackagesFirst(1);
    EXPECT_EQ(content(keel::OpenFile("both.txt", 0, 0)), "package:packed");
    // With 1 as the second argument the disk copy is opened even though packages come first.
    EXPECT_EQ(content(keel::OpenFile("both.txt", 1, 0)), "disk:loose");
    EXPECT_EQ(content(keel::OpenPackedFile("disk.txt")), "<null>");
    EXPECT_EQ(keel::FileExists("only.txt"), 1);

    keel::ClosePackages();
    // The packed-only file is gone once the packages are closed, while both.txt is still found on
    // disk.
    EXPECT_EQ(content(keel::OpenFile("only.txt", 0, 0)), "<null>");
    EXPECT_EQ(content(keel::OpenPackedFile("both.txt")), "<null>");
    EXPECT_EQ(keel::FileExists("only.txt"), 0);
    EXPECT_EQ(keel::FileExists("both.txt"), 1);
}

TEST_F(PackageSourceTest, BlockOperationsPassThroughAndRefuseNegativeBlocks) {
    const std::vector<uint32_t> frames = {5000, 300, 9000};
    const std::string sprite = keel_test::SpriteBytes(8, frames);
    folder.Write("src/hero.spr", sprite);
    OpenPackage(1000);
    keel::IFile* file = keel::OpenPackedFile("hero.spr");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->IsBlockStored(), 1);
    // Two blocks come before the three frames, so blocks 2, 3 and 4 hold 5000, 300 and 9000 bytes.
    EXPECT_EQ(file->GetBlockCount(), 5);
    EXPECT_EQ(file->GetBlockSize(4), 9000u);
    EXPECT_EQ(file->GetBlockSize(-1), 0u);
    void* block = nullptr;
    EXPECT_EQ(file->ReadBlock(-1, &block), 0u);
    ASSERT_EQ(file->ReadBlock(3, &block), 300u);
    // Block 3 is the second frame. It starts at byte 5080 of the file: 32 + 24 + 24 = 80 bytes
    // ahead of the frames, then the 5000 of the first.
    EXPECT_EQ(std::string(static_cast<char*>(block), 300), sprite.substr(32 + 24 + 24 + 5000, 300));
    // ReadBlock hands over memory that the caller must give back with free.
    free(block);
    file->Release();
}

TEST_F(PackageSourceTest, BadArgumentsAndMissingSettingsOpenNothing) {
    EXPECT_EQ(keel::OpenPackages(nullptr, "Packages"), 0);
    EXPECT_EQ(keel::OpenPackages("list.ini", ""), 0);
    EXPECT_EQ(keel::OpenPackages("missing.ini", "Packages"), 0);
    EXPECT_EQ(keel::OpenPackedFile("a.txt"), nullptr);
}

// Takes over the file and releases it. A null file becomes the text "<null>", so a failed opening
// shows up in a comparison instead of crashing.
std::string Content(keel::IFile* file) {
    if (file == nullptr) return "<null>";
    std::string s(file->GetSize(), '\0');
    if (!s.empty()) file->Read(&s[0], file->GetSize());
    file->Release();
    return s;
}

// Without the folder key the packages lie in the primary root itself, however
// it is spelled, and a same-named package in the override root is not taken;
// with the key the file system's rules apply, the override root first.
TEST_F(PackageSourceTest, PackagesWithoutAFolderLieInThePrimaryRootItself) {
    // The same source file is packed twice with different text. The first package is then copied
    // to patch under the name a.pak, so the content read reveals which of the two a.pak files was
    // opened.
    folder.Write("src/which.txt", "override");
    BuildPackage("other.pak");
    folder.Write("src/which.txt", "primary");
    BuildPackage("a.pak");
    std::filesystem::create_directories(folder.path() / "patch");
    std::filesystem::copy_file(folder.path() / "other.pak", folder.path() / "patch" / "a.pak");
    folder.Write("list.ini", "[Packages]\n0=a.pak\n");
    folder.Write("keyed.ini", "[Packages]\nfolder=.\n0=a.pak\n");
    std::string spellings[] = {folder.str(), folder.str() + "/"};
#ifndef _WIN32
    std::string network = "\\\\" + folder.str().substr(1);  // the same folder as \\tmp\...
    // Turns /tmp/x into \\tmp\x: substr(1) drops the leading slash, two backslashes go in front,
    // and the remaining slashes are turned round.
    for (char& c : network) c = c == '/' ? '\\' : c;
    spellings[1] = network;
#endif
    for (const std::string& root : spellings) {
        SCOPED_TRACE(root);
        keel::SetRootPath(root.c_str());
        keel::SetOverridePath((folder.path() / "patch").string().c_str());
        ASSERT_EQ(keel::OpenPackages("list.ini", "Packages"), 1);
        // Still 1 in the second round, when the package of keyed.ini was open before: opening a
        // list replaces the earlier set and does not add to it.
        EXPECT_EQ(keel::GetOpenPackageCount(), 1);
        EXPECT_EQ(Content(keel::OpenPackedFile("which.txt")), "primary");
        ASSERT_EQ(keel::OpenPackages("keyed.ini", "Packages"), 1);
        EXPECT_EQ(Content(keel::OpenPackedFile("which.txt")), "override");
    }
    keel::ClosePackages();
    EXPECT_EQ(keel::GetOpenPackageCount(), 0);
}

// Each listed package that is skipped leaves one error line naming it and
// why; the host can count what was opened.
TEST_F(PackageSourceTest, SkippedPackagesAreLoggedAndNotCounted) {
    folder.Write("src/a.txt", "a");
    BuildPackage("good.pak");
    folder.Write("junk.pak", std::string(100, 'j'));
    // Begins with the same four letters as a package but is otherwise zero, so it gets past the
    // check that turns junk.pak away and is refused for having no entries.
    std::string empty(32, '\0');
    std::memcpy(&empty[0], "PACK", 4);
    empty += std::string(16, '\0');
    folder.Write("empty.pak", empty);
    std::filesystem::create_directories(folder.path() / "folder.pak");
    {
        // The inner scope closes the stream, so the four bytes are on disk before the file is
        // resized.
        std::ofstream big(folder.path() / "big.pak", std::ios::binary);
        big << "PACK";
    }
    // 0x80000001 is 2147483649, one byte more than 2 GiB.
    std::filesystem::resize_file(folder.path() / "big.pak", 0x80000001ull);  // sparse
    // The good package stands last, so it is opened only if none of the six failures before it
    // ends the reading of the list.
    folder.Write("list.ini", "[Packages]\n0=missing.pak\n1=junk.pak\n2=empty.pak\n3=big.pak\n"
                             "4=folder.pak\n5=" + std::string(300, 'n') + ".pak\n6=good.pak\n");
    std::string log = keel_test::LogOf([] { EXPECT_EQ(keel::OpenPackages("list.ini", "Packages"), 1); });
    EXPECT_EQ(keel::GetOpenPackageCount(), 1);
    EXPECT_EQ(Content(keel::OpenPackedFile("a.txt")), "a");
    struct Expected {
        const char* name;
        const char* why;
    } expected[] = {
        {"missing.pak", "no such file"},
        {"junk.pak", "not a package"},
        {"empty.pak", "no entries"},
        {"big.pak", "larger than 2 GiB"},
        {"folder.pak", "a folder"},
        {"nnnnnnnn", "do not fit"},
    };
    std::istringstream lines(log);
    std::vector<std::string> errors;
    for (std::string line; std::getline(lines, line);)
        if (line.find("ERROR") != std::string::npos) errors.push_back(line);
    // One error per skipped package, in the order of the list, which lets the loop below compare
    // line i with entry i.
    ASSERT_EQ(errors.size(), sizeof expected / sizeof expected[0]) << log;
    for (size_t i = 0; i < errors.size(); ++i) {
        EXPECT_NE(errors[i].find(expected[i].name), std::string::npos) << errors[i];
        EXPECT_NE(errors[i].find(expected[i].why), std::string::npos) << errors[i];
        EXPECT_NE(errors[i].find("list.ini"), std::string::npos) << errors[i];
    }
    std::filesystem::remove(folder.path() / "big.pak");
}

// More distinct files than cache slots, so eviction runs under load; every
// byte read is checked.
TEST_F(PackageSourceTest, ManyThreadsReadPackedFilesAtOnce) {
    const int kFiles = 24;
    std::vector<std::string> contents;
    for (int i = 0; i < kFiles; ++i) {
        // Every third file is random bytes and the others are text, with sizes that differ from
        // file to file, so content taken from the wrong file would not match.
        contents.push_back(i % 3 == 0 ? keel_test::RandomBytes(3000 + 97 * i, i)
                                      : keel_test::TextBytes(1000 + 811 * i));
        folder.Write("src/f" + std::to_string(i) + ".bin", contents.back());
    }
    contents.push_back(keel_test::SpriteBytes(8, {4000, 1500, 7000, 20}));
    folder.Write("src/f" + std::to_string(kFiles) + ".spr", contents.back());
    OpenPackage(1000);
    // One counter per thread: a thread writes only its own element, so no lock is needed, and the
    // counters are read after the joins.
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Fixed seeds give a thread the same files and piece sizes in every run; only the
            // interleaving varies.
            std::mt19937 rng(100 + t);
            for (int round = 0; round < 150; ++round) {
                // Picks 0 to 24, where 24 is the sprite added after the loop, the only name that
                // ends in .spr.
                int i = static_cast<int>(rng() % (kFiles + 1));
                std::string name = "f" + std::to_string(i) + (i == kFiles ? ".spr" : ".bin");
                keel::IFile* file = keel::OpenPackedFile(name.c_str());
                if (file == nullptr) {
                    ++failures[t];
                    continue;
                }
                if (ReadInPieces(file, rng, 2500) != contents[i]) ++failures[t];
                file->Release();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
