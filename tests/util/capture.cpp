/*
 * Points a descriptor at an unnamed temporary file while a callback runs, then puts it back and
 * returns the file's contents.
 */
#include "util/capture.h"

#include "util/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <unistd.h>

namespace qeltest {

namespace {

void flush_all()
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
}

} // namespace

std::string capture_fd(int fd, const std::function<void()>& body)
{
    std::string name;
    const int file = make_temp_file("qel-capture", name);
    unlink(name.c_str());
    flush_all();
    const int saved = dup(fd);
    dup2(file, fd);
    struct Restore {
        int fd, saved;
        ~Restore()
        {
            flush_all();
            dup2(saved, fd);
            close(saved);
        }
    };
    {
        // The destructor restores the descriptor even when body throws, and does so before the
        // file is read.
        Restore restore{fd, saved};
        body();
    }
    std::string text;
    // The duplicated descriptor shares this file offset, which writing left at the end.
    lseek(file, 0, SEEK_SET);
    char chunk[4096];
    ssize_t got;
    while ((got = read(file, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(got));
    close(file);
    return text;
}

} // namespace qeltest
