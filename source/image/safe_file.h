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
//     temporary file "NAME.XXXXXX" in the same folder as the file (the link's target for a
//     link), made with the mode an existing file has (else the one a new file would get),
//     which commit() flushes and closes (every write error is seen there) and renames over
//     the file; it is not synced to the disk, so a crash of the whole system may still lose
//     the new content. Until then, and on every
//     failure, the old file is untouched; the temporary file is removed on failure and when
//     the record is destroyed without a commit.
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

private:
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_; // released after file_ is closed
    std::string target_;             // where the data ends up
    std::string temporary_;          // empty when written in place
    bool in_place_ = false;
};

// Writes `size` bytes to `path` through a SafeOutput. False with the reason in `error`.
bool write_file_safely(const std::string& path, const void* data, std::size_t size, std::string* error);

} // namespace detail
} // namespace qel

#endif
