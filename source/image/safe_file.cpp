// safe_file.cpp - SafeOutput: temporary file and rename, or in place for non-regular files.
// The temporary file has no name while it is written where the system allows it (O_TMPFILE),
// so that a process killed mid-save leaves nothing behind.
//
// Library calls: POSIX (access, lstat, stat, realpath, mkstemp, open with O_TMPFILE, linkat,
// fchmod, umask, fdopen, rename, unlink, getpid, clock_gettime); stdio (fopen, setvbuf,
// fwrite, fflush, fclose).
#include "image/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace qel {
namespace detail {

namespace {

void set_error(std::string* error, int number)
{
    if (error != nullptr)
        *error = std::string("cannot be written: ") + std::strerror(number != 0 ? number : EIO);
}

std::atomic<bool> unnamed_allowed{true};

// What a temporary file for `target` is called: "NAME.qel-tmp-XXXXXX" beside it, or in the
// short form ".qel-tmp-XXXXXX" in its folder (for a NAME near the longest a name can be).
std::string temporary_name(const std::string& target, bool short_form)
{
    if (!short_form)
        return target + ".qel-tmp-XXXXXX";
    const std::size_t slash = target.rfind('/');
    return (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".qel-tmp-XXXXXX";
}

// A new named temporary file for `target`: its descriptor, its name in `name`; -1 (errno
// set) when none can be made.
int make_named(const std::string& target, std::string& name)
{
    for (bool short_form : {false, true}) {
        name = temporary_name(target, short_form);
        const int fd = ::mkstemp(&name[0]);
        if (fd >= 0 || errno != ENAMETOOLONG)
            return fd;
    }
    return -1;
}

// A new temporary file without a name in `target`'s folder, or -1 where the file system
// or the system cannot make one (or it could not be linked later: /proc is needed).
int make_unnamed(const std::string& target)
{
#if defined(__linux__) && defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
    if (!unnamed_allowed.load() || ::access("/proc/self/fd", X_OK) != 0)
        return -1;
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const int saved = errno;
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    errno = saved; // a failure here only means the named kind is used
    return fd;
#else
    (void)target;
    return -1;
#endif
}

// Six letters or digits for a name of its own.
void fill_unique(std::string& name)
{
    static std::atomic<unsigned long long> counter{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long x = (static_cast<unsigned long long>(now.tv_nsec) << 20) ^
                           static_cast<unsigned long long>(::getpid()) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        name[i] = letters[x % 62];
    }
}

} // namespace

void allow_unnamed_temporaries(bool allow)
{
    unnamed_allowed.store(allow);
}

namespace {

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
        std::string temporary;
        int fd = make_unnamed(target_);
        const bool unnamed = fd >= 0;
        if (!unnamed)
            fd = make_named(target_, temporary);
        if (fd < 0) {
            set_error(error, errno);
            return false;
        }
        // The temporary file is private; give it the mode of the file it replaces, or the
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
            if (!unnamed)
                ::unlink(temporary.c_str());
            set_error(error, saved);
            return false;
        }
        temporary_ = temporary;
        unnamed_ = unnamed;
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
    // A file without a name gets one now, beside the target, for the rename (while it is
    // open: it exists only as long); should the close fail, that name goes again.
    if (unnamed_ && failure == 0)
        link_unnamed(temporary_, failure);
    unnamed_ = false;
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

bool SafeOutput::link_unnamed(std::string& name, int& failure)
{
#if defined(__linux__) && defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
    const std::string from = "/proc/self/fd/" + std::to_string(::fileno(file_));
    bool short_form = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporary_name(target_, short_form);
        fill_unique(name);
        if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno == ENAMETOOLONG && !short_form)
            short_form = true;
        else if (errno != EEXIST)
            break;
    }
    failure = errno != 0 ? errno : EEXIST;
#else
    failure = ENOTSUP;
#endif
    name.clear();
    return false;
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
    unnamed_ = false; // closed: it is gone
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
