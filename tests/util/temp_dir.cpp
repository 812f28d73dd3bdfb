/*
 * Creates uniquely named files and folders under one base folder, and ties a folder's life to an
 * object. The environment is read on every call, so a changed TMPDIR affects only what is made
 * afterwards.
 */
#include "util/temp_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace qeltest {

std::string temp_base()
{
    const char* base = std::getenv("TMPDIR");
    return base != nullptr && *base != '\0' ? std::string(base) : std::string("/tmp");
}

std::string make_temp_dir(const std::string& prefix)
{
    std::string pattern = temp_base() + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the six X in place, so the pattern itself becomes the result.
    if (mkdtemp(&pattern[0]) == nullptr)
        throw std::runtime_error("mkdtemp failed under " + temp_base());
    return pattern;
}

int make_temp_file(const std::string& prefix, std::string& name)
{
    std::string pattern = temp_base() + "/" + prefix + "-XXXXXX";
    // The caller owns both the open descriptor and the file.
    const int fd = mkstemp(&pattern[0]);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed under " + temp_base());
    name = pattern;
    return fd;
}

TempDir::TempDir(const std::string& prefix) : path_(make_temp_dir(prefix))
{}

TempDir::~TempDir()
{
    // The overload with an error code does not throw on a failed removal, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace qeltest
