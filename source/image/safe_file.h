// safe_file.h - writing a file so that a failure never damages the one it replaces; not
// installed. Used by every writer of the library and its tools (image saves, the
// comparison's difference image, qel-mkfont).
#ifndef QEL_SAFE_FILE_H
#define QEL_SAFE_FILE_H

#include <cstdio>
#include <memory>
#include <string>

namespace qel {
namespace detail {

// One file being written.
//   - A regular file, a new name, or a symbolic link to a regular file: the data goes to a
//     temporary file in the same folder as the file (the link's target for a link), made
//     with the mode an existing file has (else the one a new file would get), which
//     commit() flushes and closes (every write error is seen there) and renames over the
//     file; it is not synced to the disk, so a crash of the whole system may still lose the
//     new content. Until then, and on every failure, the old file is untouched; the
//     temporary file is removed on failure and when the record is destroyed without a
//     commit.
//     Where the file system can make a file without a name (Linux's O_TMPFILE, with /proc
//     to link it by), the temporary file has none until commit() gives it one for the
//     rename, so a process killed while writing leaves nothing behind. Elsewhere it is
//     named "NAME.qel-tmp-XXXXXX" beside the file NAME (".qel-tmp-XXXXXX" when that name
//     would be too long), and such a file that stays is what a killed save left: it can be
//     removed.
//   - An existing target that is no regular file (a device, a FIFO, a symbolic link to one
//     of them): written in place, never replaced.
//   - A folder, or a name whose folder cannot be written: open() fails.
class SafeOutput {
public:
    SafeOutput() = default;
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;
    ~SafeOutput();

    // Opens `path` for writing ("wb") with a stdio buffer of `buffer_bytes` (0: stdio's
    // own). False with the reason in `error` (a sentence such as "cannot be written: No
    // space left on device"; `error` may be null).
    bool open(const std::string& path, std::size_t buffer_bytes, std::string* error);

    std::FILE* file() const { return file_; }

    // Flushes and closes the file; a temporary file is then renamed over the target. False with the reason in `error`; the old file is then as it was.
    bool commit(std::string* error);

    // Closes the file and removes a temporary file: the old file stays as it was.
    void discard();

    bool in_place() const { return in_place_; }
    // Whether the temporary file has no name (see above).
    bool unnamed() const { return unnamed_; }

private:
    // Links the unnamed temporary file to a new name beside the target: false, with `name`
    // empty and the reason in `failure`, when it cannot.
    bool link_unnamed(std::string& name, int& failure);
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_; // released after file_ is closed
    std::string target_;             // where the data ends up
    std::string temporary_;          // the temporary file's name; empty when unnamed or in place
    bool in_place_ = false;
    bool unnamed_ = false; // a temporary file without a name, linked in commit()
};

// Whether SafeOutput may use temporary files without a name where the system has them
// (the default); false makes every temporary file a named one, as on other systems. For
// the tests of both kinds, process-wide.
void allow_unnamed_temporaries(bool allow);

// Writes `size` bytes to `path` through a SafeOutput. False with the reason in `error`.
bool write_file_safely(const std::string& path, const void* data, std::size_t size, std::string* error);

} // namespace detail
} // namespace qel

#endif
