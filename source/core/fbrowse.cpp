// fbrowse.cpp - the debug file browser: directory tests and listings.
//
// Library calls: opendir, readdir, closedir.
#include "qel_fbrowse.h"

#include <dirent.h>

namespace qel {
namespace debug {

namespace {

// Opens `path` as a directory, or answers null. std::string can hold a NUL byte that
// c_str() would silently cut the path at; such a string names no path.
DIR* open_directory(const std::string& path)
{
    if (path.find('\0') != std::string::npos)
        return nullptr;
    return opendir(path.c_str());
}

// Closes the stream however the listing ends, a throw from push_back included.
struct Closer {
    DIR* dir;
    ~Closer() { closedir(dir); }
};

} // namespace

bool FileBrowser::isDir(std::string p)
{
    DIR* dir = open_directory(p);
    if (dir == nullptr)
        return false;
    closedir(dir);
    return true;
}

void FileBrowser::fillVector(std::vector<std::string>& out)
{
    DIR* dir = open_directory(path);
    if (dir == nullptr)
        return;
    {
        Closer closer{dir};
        while (const dirent* entry = readdir(dir))
            out.push_back(entry->d_name);
    }
    index = 0;
}

} // namespace debug
} // namespace qel
