// A host built against an installed keel, the way a game uses it: a C
// function published to the script host and called with arguments pushed
// through the Lua C API on the host's own state, a package built with
// PackageSet and read back through OpenPackages and the virtual file system,
// and (when given) a package made by the installed keel-pack.
//
//   consumer WORK_FOLDER [TOOL_PACKAGE NAME_IN_IT CONTENT]
//
// WORK_FOLDER must exist and hold no game.pak, packages.ini or source/;
// TOOL_PACKAGE is the file name of a package inside it that holds
// NAME_IN_IT with exactly CONTENT. Prints "consumer: ok" and returns 0
// when every check holds; otherwise names the failed check and returns 1.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <lua.hpp>

#include <keel/keel.h>

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    if (ok) return;
    std::printf("consumer: FAILED: %s\n", what);
    ++failures;
}

bool WriteText(const std::filesystem::path& path, const std::string& text) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    return !error && out.good();
}

// Weigh(a, b): a * 10 + b; raises a Lua error for arguments that are no
// numbers, as host functions check their arguments.
int Weigh(lua_State* L) {
    lua_Number a = luaL_checknumber(L, 1);
    lua_Number b = luaL_checknumber(L, 2);
    lua_pushnumber(L, a * 10 + b);
    return 1;
}

// What the virtual file system serves for path, or "(none)".
std::string ReadThroughFileSystem(const char* path, bool* inPackage) {
    keel::IFile* file = keel::OpenFile(path, 0, 0);
    if (file == nullptr) return "(none)";
    const char* bytes = static_cast<const char*>(file->GetBuffer());
    std::string text = bytes != nullptr ? std::string(bytes, file->GetSize()) : std::string();
    *inPackage = file->IsInPackage() != 0;
    file->Release();
    return text;
}

void CheckScriptHost() {
    keel::ScriptHost* host = keel::CreateScriptHost();
    Check(host != nullptr, "CreateScriptHost");
    if (host == nullptr) return;
    const keel::FunctionDef weigh = {"Weigh", Weigh};
    host->RegisterFunction(&weigh);
    lua_State* L = host->GetLuaState();

    // The C function called straight from the host.
    int32_t top = 0;
    host->SaveTop(&top);
    lua_pushnumber(L, 4);
    host->AddArgument();
    lua_pushnumber(L, 2);
    host->AddArgument();
    double result = 0;
    Check(host->CallFunction(0, "Weigh", 1), "CallFunction(Weigh, 4, 2)");
    Check(keel::ScriptGetResults(host, "n", &result) && result == 42, "Weigh(4, 2) is 42");
    host->RestoreTop(top);

    // The C function called from a script the host loaded.
    const char chunk[] = "function Total(a, b, c) return Weigh(a, b) + Weigh(c, 0) end";
    Check(host->LoadBuffer(0, "consumer", chunk, sizeof chunk - 1), "LoadBuffer");
    host->SaveTop(&top);
    lua_pushnumber(L, 1);
    host->AddArgument();
    lua_pushnumber(L, 2);
    host->AddArgument();
    lua_pushnumber(L, 3);
    host->AddArgument();
    result = 0;
    Check(host->CallFunction(0, "Total", 1), "CallFunction(Total, 1, 2, 3)");
    Check(keel::ScriptGetResults(host, "n", &result) && result == 42, "Total(1, 2, 3) is 42");
    host->RestoreTop(top);

    // A Lua error raised in the host's own C function comes back as false:
    // the error crosses this program's frames as the Lua build keel runs on
    // raises it.
    host->SaveTop(&top);
    lua_pushstring(L, "not a number");
    host->AddArgument();
    lua_pushnumber(L, 1);
    host->AddArgument();
    Check(!host->CallFunction(0, "Weigh", 1), "Weigh(\"not a number\", 1) fails");
    host->RestoreTop(top);
    Check(lua_gettop(L) == top, "the stack is back where it was");
    host->Release();
}

void CheckPackages(const std::filesystem::path& work, int argc, char** argv) {
    const std::string content = "Ashford: the well has water again.\n";
    Check(WriteText(work / "source" / "maps" / "town.txt", content), "write the source file");
    std::error_code error;
    std::filesystem::current_path(work, error);
    Check(!error, "enter the work folder");

    keel::PackageSet* set = keel::CreatePackageSet();
    Check(set != nullptr, "CreatePackageSet");
    if (set == nullptr) return;
    int32_t slot = set->Open("game.pak", 0, 0);
    Check(slot >= 0, "PackageSet::Open(game.pak)");
    set->SetBaseFolder("source");
    Check(set->AddFolder(slot, ".", nullptr), "PackageSet::AddFolder");
    Check(set->GetEntryCount(slot) == 1, "one entry in game.pak");
    set->Release();

    std::string list = "[Packages]\n0=game.pak\n";
    if (argc >= 3) list += "1=" + std::string(argv[2]) + "\n";
    Check(WriteText(work / "packages.ini", list), "write packages.ini");
    // The loose source file lies under source/, not under the root: the file
    // below can only come from the package.
    keel::SetRootPath(work.string().c_str());
    Check(keel::OpenPackages("packages.ini", "Packages") == 1, "OpenPackages");
    keel::SetPackagesFirst(1);
    bool inPackage = false;
    Check(ReadThroughFileSystem("maps\\Town.txt", &inPackage) == content && inPackage,
          "maps\\Town.txt read from game.pak");
    if (argc >= 5) {
        inPackage = false;
        Check(ReadThroughFileSystem(argv[3], &inPackage) == argv[4] && inPackage,
              "the file read from keel-pack's package");
    }
    keel::ClosePackages();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 5) {
        std::fprintf(stderr, "usage: consumer WORK_FOLDER [TOOL_PACKAGE NAME_IN_IT CONTENT]\n");
        return 2;
    }
    Check(keel::HashFileName("\\data\\a.txt") == 0x37EDC028u, "HashFileName");
    CheckScriptHost();
    CheckPackages(std::filesystem::absolute(argv[1]), argc, argv);
    if (failures != 0) return 1;
    std::puts("consumer: ok");
    return 0;
}
