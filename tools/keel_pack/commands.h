// The commands of keel-pack; each returns the process's exit code.
#pragma once

#include "keel/package/package_set.h"
#include "options.h"

namespace keel_pack {

int RunCreate(const Options& o);
int RunAdd(const Options& o);
int RunCopy(const Options& o);
int RunList(const Options& o);
int RunExtract(const Options& o);
int RunInfo(const Options& o);
int RunVerify(const Options& o);
int RunArchive(const Options& o);
int RunArchiveList(const Options& o);
int RunArchiveVerify(const Options& o);
int RunDiff(const Options& o);

// A set with the tool's settings (messages on standard error); null after
// printing a message when it cannot be made.
keel::PackageSet* MakeSet(const Options& o);
// Opens the package of o; -1 after printing a message.
int32_t OpenPackage(keel::PackageSet* set, const std::string& path, bool existing, bool noDup);
// Opens an existing package to read it only: no lock, nothing written.
int32_t OpenPackageForReading(keel::PackageSet* set, const std::string& path);
// A PATH relative to the folder -C, "." for the folder itself; an absolute
// one must lie below it (false after printing a message).
bool RelativePath(const Options& o, const std::string& path, std::string* out);

}  // namespace keel_pack
