// qel_fbrowse.h - the data side of a file browser for debugging tools.
//
//   qel::debug::FileBrowser browser;
//   browser.path = ".";
//   std::vector<std::string> names;
//   browser.fillVector(names);   // every entry, "." and ".." included, in readdir order
#ifndef QEL_FBROWSE_H
#define QEL_FBROWSE_H

#include <cstdint>
#include <string>
#include <vector>

namespace qel {
namespace debug {

// A record the client reads and sets directly; the library uses `path` and `index` only.
class FileBrowser {
public:
    // True when `p` can be opened as a directory (opendir): a symbolic link to a directory
    // counts, a directory the process may not read does not. A path holding a NUL byte
    // names nothing and is false. Uses no member of the record.
    bool isDir(std::string p);

    // Appends the name of every entry of the directory `path` to `out`, as raw bytes, in
    // the order readdir gives them: nothing is filtered ("." and ".." and hidden names are
    // listed), sorted or cleared first. Then sets `index` to 0. When `path` cannot be opened
    // as a directory nothing changes and nothing is reported (errno says why). An
    // allocation failure throws std::bad_alloc with the directory closed; the names
    // appended so far stay in `out` and `index` keeps its value.
    void fillVector(std::vector<std::string>& out);

    std::string path;       // the directory fillVector lists, handed to opendir unchanged
    void* user = nullptr;   // free for the client; the library never touches it
    std::int32_t index = 0; // set to 0 by every successful fillVector, nothing else
};

} // namespace debug
} // namespace qel

#endif
