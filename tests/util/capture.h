// capture.h - what a statement writes to stdout or stderr, caught at the file descriptor,
// so that iostream output and stdio (fwrite to stderr) are both seen.
#ifndef QEL_TEST_CAPTURE_H
#define QEL_TEST_CAPTURE_H

#include <functional>
#include <string>

namespace qeltest {

// Runs `body` with file descriptor `fd` (1 or 2) redirected to a temporary file and
// returns everything written to it. Both std::cout/std::cerr and stdio are flushed first
// and after.
std::string capture_fd(int fd, const std::function<void()>& body);

inline std::string capture_stdout(const std::function<void()>& body)
{
    return capture_fd(1, body);
}
inline std::string capture_stderr(const std::function<void()>& body)
{
    return capture_fd(2, body);
}

} // namespace qeltest

#endif
