/*
 * Finds the files a create or add is to store and judges each name before a package is written.
 * ScanPaths hands the PATHs to one Scanner, whose Visit filters and classifies an item and goes on
 * to VisitFolder, which calls Visit again for its items, or to VisitFile, which accepts or
 * refuses. A refused name becomes a ScanProblem instead of ending the walk. DropPresent takes out
 * files an open package already holds, and AcceptScan, which has to see the final result, prints
 * the problems and decides whether to go on.
 */
#include "scan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>
#include <utility>

#include "commands.h"
#include "display.h"
#include "keel/hash/name_hash.h"
#include "names.h"

namespace keel_pack {

namespace fs = std::filesystem;

namespace {

// One Scanner serves the whole run, because names_ and hashes_ have to span all PATHs to catch a
// clash between files found under different ones.
class Scanner {
public:
    explicit Scanner(const Options& o) : o_(o) {
        for (const std::string& pattern : o.excludes) excludes_.push_back(FoldName(pattern));
    }

    // name: the package name ("\a\b", or "" for the folder -C itself).
    void Visit(const fs::path& disk, const std::string& name) {
        std::string folded = FoldName(name);
        for (const std::string& pattern : excludes_) {
            // Exclusion comes before the look at the disk, so an excluded item can be missing,
            // unreadable or badly named without becoming a problem, and an excluded folder is not
            // entered. The folder -C itself, with its empty name, cannot be excluded.
            if (!name.empty() && ExcludeTakes(pattern, folded)) {
                ++result.excluded;
                if (o_.verbose) std::fprintf(stderr, "excluded %s\n", Shown(name).c_str());
                return;
            }
        }
        std::error_code ec;
        fs::file_status status = fs::status(disk, ec);
        // A missing item may set ec as well, so that one code still reads as not existing. The
        // status follows links: a link to nothing is reported as missing.
        if (ec || !fs::exists(status)) {
            Problem(name, ec && ec != std::errc::no_such_file_or_directory
                              ? "cannot be read: " + ec.message()
                              : "does not exist");
            return;
        }
        if (!name.empty()) {
            if (const char* problem = NameProblem(name)) {
                Problem(name, problem);
                return;
            }
        }
        if (fs::is_directory(status)) {
            VisitFolder(disk, name);
        } else if (fs::is_regular_file(status)) {
            VisitFile(disk, name, folded);
        } else {
            Problem(name, "is not a file or a folder");
        }
    }

    ScanResult result;

private:
    std::string Shown(const std::string& name) const {
        return name.empty() ? (o_.folder.empty() ? "." : o_.folder) : ShownName(name.substr(1));
    }

    void Problem(const std::string& name, const std::string& why) {
        result.problems.push_back({Shown(name), why});
    }

    void VisitFolder(const fs::path& disk, const std::string& name) {
        std::error_code ec;
        // Each item keyed by the byte order of the package names it gives,
        // whatever order the disk lists them in: a folder's name is followed
        // by '\' there, so "a.txt" comes before the files of the folder "a".
        // The listing says which items are folders (a look-up of the status
        // only where it does not, or for a link).
        std::vector<std::pair<std::string, std::string>> keyed;
        // The items are gathered first and visited after this loop, when the listing is closed, so
        // nested folders do not keep one listing open per level.
        for (fs::directory_iterator it(disk, ec), end; !ec && it != end; it.increment(ec)) {
            try {
                std::string item = it->path().filename().string();
                std::error_code typeError;
                bool folder = it->is_directory(typeError);
                keyed.emplace_back(folder ? item + "\\" : item, item);
            } catch (const std::exception&) {
                // Windows: a name the system's code page cannot spell.
                Problem(name + "\\?", "has a name that the system's code page cannot spell");
            }
        }
        // A listing that breaks off part way drops the items read so far, so the folder is
        // reported as a whole and not stored in part.
        if (ec) {
            Problem(name, "cannot be listed: " + ec.message());
            return;
        }
        std::sort(keyed.begin(), keyed.end());
        for (const auto& key : keyed) {
            const std::string& item = key.second;
            // Names starting with '.' are left out, as the library's own walk does.
            if (item.empty() || item[0] == '.') continue;
#ifndef _WIN32
            if (item.find('\\') != std::string::npos) {
                Problem(name + "\\" + item, "holds a backslash, which a package reads as a separator");
                continue;
            }
#endif
            Visit(disk / item, name + "\\" + item);
        }
    }

    // The name and hash are recorded only after every test has passed, so a refused file cannot
    // make a later one look like a clash.
    void VisitFile(const fs::path& disk, const std::string& name, const std::string& folded) {
        std::error_code ec;
        uintmax_t size = fs::file_size(disk, ec);
        if (ec) {
            Problem(name, "cannot be read: " + ec.message());
            return;
        }
        // The largest accepted size is 4294967295 bytes, the most that 32 bits hold.
        if (size > 0xFFFFFFFFull) {
            Problem(name, "is 4 GiB or larger");
            return;
        }
        if (size == 0) return;  // an empty file stores nothing
        {
            // Opening the file now brings out a lack of permission before anything is written; the
            // stream closes again at the end of the block.
            std::ifstream probe(disk, std::ios::binary);
            if (!probe) {
                Problem(name, std::string("cannot be read: ") + std::strerror(errno));
                return;
            }
        }
        auto same = names_.find(folded);
        // With \read.txt recorded, \Read.txt is a problem, while \read.txt again is passed over in
        // silence.
        if (same != names_.end()) {
            if (same->second != name)
                Problem(name, "has the same name as " + Shown(same->second) + " once case is ignored");
            return;  // the same file named by two PATHs is added once
        }
        // The index is ordered by hash and takes each value once, so two different names with one
        // hash cannot both be stored.
        uint32_t hash = keel::HashFileName(name.c_str());
        auto clash = hashes_.find(hash);
        if (clash != hashes_.end()) {
            char text[16];
            std::snprintf(text, sizeof text, "%08X", hash);
            Problem(name, "has the same hash " + std::string(text) + " as " + Shown(clash->second));
            return;
        }
        names_[folded] = name;
        hashes_[hash] = name;
        result.files.push_back({name.substr(1), size});
        result.bytes += size;
    }

    const Options& o_;
    std::vector<std::string> excludes_;
    std::map<std::string, std::string> names_;  // folded name -> name
    std::map<uint32_t, std::string> hashes_;    // HashFileName -> name
};

}  // namespace

ScanResult ScanPaths(const Options& o) {
    Scanner scanner(o);
    fs::path base = fs::path(o.folder.empty() ? "." : o.folder);
    std::error_code ec;
    if (!fs::is_directory(base, ec)) {
        scanner.result.problems.push_back(
            {o.folder, fs::exists(base, ec) ? "is not a folder" : "does not exist (the folder -C)"});
        return scanner.result;
    }
    std::vector<std::string> paths = o.paths;
    if (paths.empty()) paths.push_back(".");
    for (const std::string& path : paths) {
        std::string relative;
        // A refused PATH adds no ScanProblem, so it is counted apart for AcceptScan to reckon
        // with.
        if (!RelativePath(o, path, &relative)) {
            ++scanner.result.refusedPaths;
            continue;
        }
        if (relative == ".") {
            scanner.Visit(base, "");
            continue;
        }
        std::string name = "\\" + relative;
        for (char& c : name)
            if (c == '/') c = '\\';
        while (name.size() > 1 && name.back() == '\\') name.pop_back();
        scanner.Visit(base / relative, name);
    }
    return scanner.result;
}

void DropPresent(keel::PackageSet* set, ScanResult* scan) {
    std::vector<ScannedFile> kept;
    for (const ScannedFile& file : scan->files) {
        std::string name = "\\" + file.name;
        keel::PackFileInfo info;
        if (!set->FindFileByName(name.c_str(), &info)) {
            kept.push_back(file);
            continue;
        }
        // The look-up can hit on the hash alone: a found entry whose folded name differs is
        // another file with the same hash, and one without a name is taken to be the same file.
        std::string why = "is already in the package";
        if (info.name[0] != '\0' && FoldName(info.name) != FoldName(name))
            why = "has the same hash as " + ShownName(info.name + 1) + ", already in the package";
        scan->problems.push_back({ShownName(file.name), why});
        scan->bytes -= file.size;
    }
    scan->files.swap(kept);
}

bool ArchiveFoldersExist(const Options& o) {
    std::error_code ec;
    fs::path base = fs::path(o.folder.empty() ? "." : o.folder);
    if (!fs::is_directory(base, ec)) {
        std::fprintf(stderr, "keel-pack: %s: does not exist (the folder -C)\n", o.folder.c_str());
        return false;
    }
    fs::path parent = fs::path(o.package).parent_path();
    if (!parent.empty() && !fs::is_directory(parent, ec)) {
        std::fprintf(stderr, "keel-pack: cannot create %s: its folder does not exist\n", o.package.c_str());
        return false;
    }
    return true;
}

bool PathExists(const Options& o, const std::string& relative) {
    std::error_code ec;
    if (fs::exists(fs::path(o.folder.empty() ? "." : o.folder) / relative, ec)) return true;
    std::fprintf(stderr, "keel-pack: %s: does not exist\n", JoinShown(o.folder, relative).c_str());
    return false;
}

bool AcceptScan(const Options& o, const ScanResult& scan, bool mustStore) {
    for (const ScanProblem& p : scan.problems)
        std::fprintf(stderr, "keel-pack: %s: %s\n", p.shown.c_str(), p.why.c_str());
    // Refused PATHs had their message during the scan but count here too: 3 problems and 1 refused
    // PATH make 4, which stops the run unless --skip-bad is given.
    size_t bad = scan.problems.size() + static_cast<size_t>(scan.refusedPaths);
    if (bad == 0 || o.skipBad) {
        if (bad > 0)
            std::fprintf(stderr, "keel-pack: %s left out (--skip-bad)\n", Count(bad, "name", "names").c_str());
        // This can happen with no problem at all, for instance when a folder holds only empty
        // files.
        if (mustStore && scan.files.empty()) {
            std::fprintf(stderr, "keel-pack: no file to store; %s not written\n", o.package.c_str());
            return false;
        }
        return true;
    }
    if (scan.files.empty())
        std::fprintf(stderr, "keel-pack: nothing written\n");
    else
        std::fprintf(stderr, "keel-pack: %s cannot be stored; nothing written (--skip-bad stores "
                     "the other %s)\n", Count(bad, "name", "names").c_str(),
                     Count(scan.files.size(), "file", "files").c_str());
    return false;
}

}  // namespace keel_pack
