// Runs the keel-pack tool named by the environment variable KEEL_PACK_TOOL
// from a test, with its standard output and error kept.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>

#include "temp_folder.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace keel_test {

class ToolRunner {
public:
    // False when KEEL_PACK_TOOL is not set (the caller skips its test).
    bool Find() {
        const char* tool = std::getenv("KEEL_PACK_TOOL");
        if (tool == nullptr || tool[0] == '\0') return false;
        tool_ = tool;
#ifdef _WIN32
        // A cross-built tree run under Wine names the tool by its Unix path,
        // which Windows programs reach through the Z: drive.
        if (tool_[0] == '/') {
            for (char& c : tool_)
                if (c == '/') c = '\\';
            tool_ = "Z:" + tool_;
        }
#endif
        return true;
    }

    // Runs the tool with args; the exit code, with standard output and error
    // kept in out and err (the capture files live in folder).
    int Run(const std::string& args, const TempFolder& folder) {
        std::string o = (folder.path() / "stdout.txt").string();
        std::string e = (folder.path() / "stderr.txt").string();
        std::string command = "\"" + tool_ + "\" " + args + " > \"" + o + "\" 2> \"" + e + "\"";
#ifdef _WIN32
        // cmd.exe drops the first and the last quote of the whole line.
        command = "\"" + command + "\"";
#endif
        int status = std::system(command.c_str());
        out = folder.Read("stdout.txt");
        err = folder.Read("stderr.txt");
#ifdef _WIN32
        // Text written to the console streams ends its lines with CR LF there.
        for (std::string* text : {&out, &err})
            text->erase(std::remove(text->begin(), text->end(), '\r'), text->end());
        return status;
#else
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    }

    std::string out;
    std::string err;

private:
    std::string tool_;
};

}  // namespace keel_test
