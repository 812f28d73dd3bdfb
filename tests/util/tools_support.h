// tools_support.h - what the tests of the command-line tools share: temporary folders,
// running a tool and reading what it printed, files as bytes, finding system fonts.
#ifndef QEL_TEST_TOOLS_SUPPORT_H
#define QEL_TEST_TOOLS_SUPPORT_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "util/temp_dir.h"

namespace qeltest {

// Temporary folders: TempDir from util/temp_dir.h.

inline std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::uint8_t> read_bytes(const std::string& path)
{
    const std::string text = read_text(path);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_text(const std::string& path, const std::string& text)
{
    write_bytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

struct ToolRun {
    int status = -1; // exit status; -1 when the program did not exit normally
    std::string out; // what it wrote to standard output
    std::string err; // and to standard error
};

// Runs `program` with `args` through the shell, every word quoted, with its output
// caught in files of `scratch`.
inline ToolRun run_tool(const std::string& program, const std::vector<std::string>& args, const TempDir& scratch)
{
    auto quote = [](const std::string& word) {
        std::string quoted = "'";
        for (const char c : word)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    };
    // Beside the folder, not in it, so that the folder holds only what the tool made.
    const std::string out = scratch.path() + ".out";
    const std::string err = scratch.path() + ".err";
    std::string command = quote(program);
    for (const auto& arg : args)
        command += " " + quote(arg);
    command += " >" + quote(out) + " 2>" + quote(err) + " </dev/null";
    const int raw = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = read_text(out);
    run.err = read_text(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}

// The first of the colon-separated folders that holds `name`, as a path; "" when none.
inline std::string find_in_dirs(const std::string& dirs, const std::string& name)
{
    std::stringstream list(dirs);
    std::string dir;
    while (std::getline(list, dir, ':')) {
        const std::string path = dir + "/" + name;
        if (!dir.empty() && std::filesystem::is_regular_file(path))
            return path;
    }
    return std::string();
}

} // namespace qeltest

#endif
