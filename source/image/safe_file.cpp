// safe_file.cpp - SafeOutput: temporary file and rename, or in place for non-regular files.
//
// Library calls: POSIX (access, lstat, stat, realpath, mkstemp, fchmod, umask, fdopen, rename,
// unlink, open); stdio (fopen, setvbuf, fwrite, fflush, fclose).
#include "image/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qel {
namespace detail {

namespace {

void set_error(std::string* error, int number)
{
    if (error != nullptr)
        *error = std::string("cannot be written: ") + std::strerror(number != 0 ? number : EIO);
}

// The regular file a name stands for: the name itself, or for a symbolic link the file it
// finally names.
std::string resolved(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return path;
    std::string out(real);
    std::free(real);
    return out;
}

} // namespace

SafeOutput::~SafeOutput()
{
    discard();
}

bool SafeOutput::open(const std::string& path, std::size_t buffer_bytes, std::string* error)
{
    discard();
    struct stat link_info {};
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    const bool is_link = ::lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode);
    if (exists && S_ISDIR(info.st_mode)) {
        set_error(error, EISDIR);
        return false;
    }
    if (exists && ::access(path.c_str(), W_OK) != 0) {
        set_error(error, errno); // a file its owner keeps from being written is not replaced either
        return false;
    }
    if (exists && !S_ISREG(info.st_mode)) {
        // A device or a FIFO (or a link to one): written where it is. Opened without
        // O_TRUNC or O_CREAT: it exists, and a device is not to be truncated.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            set_error(error, errno);
            return false;
        }
        file_ = ::fdopen(fd, "wb");
        if (file_ == nullptr) {
            const int saved = errno;
            ::close(fd);
            set_error(error, saved);
            return false;
        }
        in_place_ = true;
    } else if (!exists && is_link) {
        // A link that names nothing yet: writing through it makes the file it names.
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) {
            set_error(error, errno);
            return false;
        }
        in_place_ = true;
    } else {
        target_ = exists ? resolved(path) : path;
        std::string temporary = target_ + ".XXXXXX";
        const int fd = ::mkstemp(&temporary[0]);
        if (fd < 0) {
            set_error(error, errno);
            return false;
        }
        // mkstemp makes the file private; give it the mode of the file it replaces, or the
        // one an ordinary new file would get.
        mode_t mode = 0;
        if (exists) {
            mode = info.st_mode & 07777;
        } else {
            mode_t mask = ::umask(0);
            ::umask(mask);
#ifdef __EMSCRIPTEN__
            if (mask == 0777)
                mask = 022; // emscripten starts every program with 0777, which would give mode 0
#endif
            mode = 0666 & ~mask;
        }
        file_ = ::fchmod(fd, mode) == 0 ? ::fdopen(fd, "wb") : nullptr;
        if (file_ == nullptr) {
            const int saved = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            set_error(error, saved);
            return false;
        }
        temporary_ = temporary;
    }
    if (buffer_bytes > 0) {
        buffer_.reset(new (std::nothrow) char[buffer_bytes]);
        if (buffer_ != nullptr)
            std::setvbuf(file_, buffer_.get(), _IOFBF, buffer_bytes);
    }
    return true;
}

bool SafeOutput::commit(std::string* error)
{
    if (file_ == nullptr) {
        set_error(error, EBADF);
        return false;
    }
    int failure = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_) != 0)
        failure = errno != 0 ? errno : EIO;
    // No fsync: it costs milliseconds a save (more than a whole JPEG encode of a frame),
    // and what it guards against is a crash of the system, not of the program; a failed
    // write or close is seen here either way.
    if (std::fclose(file_) != 0 && failure == 0)
        failure = errno != 0 ? errno : EIO;
    file_ = nullptr;
    buffer_.reset();
    if (failure == 0 && !temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0)
        failure = errno;
    if (!temporary_.empty()) {
        if (failure != 0)
            ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    if (failure != 0) {
        set_error(error, failure);
        return false;
    }
    return true;
}

void SafeOutput::discard()
{
    if (file_ != nullptr)
        std::fclose(file_);
    file_ = nullptr;
    buffer_.reset();
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
    in_place_ = false;
}

bool write_file_safely(const std::string& path, const void* data, std::size_t size, std::string* error)
{
    SafeOutput out;
    if (!out.open(path, 0, error))
        return false;
    if (size > 0 && std::fwrite(data, 1, size, out.file()) != size) {
        set_error(error, errno);
        return false; // the destructor discards
    }
    return out.commit(error);
}

} // namespace detail
} // namespace qel
