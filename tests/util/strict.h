// strict.h - tests that need something the machine may lack (third-party test data, a
// console font, the second SDL 1.2 implementation, an X display) skip with a message
// when it is missing; in a strict build (CMake option QEL_STRICT_TESTS, on in CI) they
// fail instead, so that a run can never pass by quietly testing less.
#ifndef QEL_TEST_STRICT_H
#define QEL_TEST_STRICT_H

#include <gtest/gtest.h>

namespace qeltest {

// True in a build with QEL_STRICT_TESTS.
constexpr bool strict_tests()
{
#ifdef QEL_STRICT_TESTS
    return true;
#else
    return false;
#endif
}

} // namespace qeltest

// Skips the test (or, strict, fails it) with `message` when `condition` is false. Like
// GTEST_SKIP it returns from the function it is used in; `message` may be a << chain.
#define QEL_REQUIRE_OR_SKIP(condition, message)                                                                        \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            if (::qeltest::strict_tests())                                                                             \
                GTEST_FAIL() << "missing in a strict run: " << message;                                                \
            else                                                                                                       \
                GTEST_SKIP() << message;                                                                               \
        }                                                                                                              \
    } while (0)

#endif
