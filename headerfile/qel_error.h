// qel_error.h - the library's one error class.
#ifndef QEL_ERROR_H
#define QEL_ERROR_H

#include <string>

namespace qel {

// Thrown by value where a surface cannot be made. It deliberately has no base class:
// a handler for std::exception does not catch it, catch qel::Exception instead.
class Exception {
public:
    explicit Exception(const std::string& text);
    ~Exception();

    std::string message;
};

} // namespace qel

#endif
