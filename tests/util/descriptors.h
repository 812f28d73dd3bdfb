// descriptors.h - counting the process's open file descriptors, to see that a call closes
// every file it opened: the sanitizers' leak checks and valgrind do not see a FILE* left
// open.
#ifndef QEL_TEST_DESCRIPTORS_H
#define QEL_TEST_DESCRIPTORS_H

namespace qeltest {

// The number of entries in /proc/self/fd, the descriptor used to read it not counted;
// -1 where there is no /proc.
int open_descriptors();

} // namespace qeltest

// Runs `statement` and fails the test when it leaves more (or fewer) descriptors open than
// before it ran.
#define QEL_EXPECT_NO_DESCRIPTOR_LEAK(statement)                                                                       \
    do {                                                                                                               \
        const int qel_fds_before_ = ::qeltest::open_descriptors();                                                     \
        ASSERT_GE(qel_fds_before_, 0) << "no /proc/self/fd to count descriptors in";                                   \
        statement;                                                                                                     \
        EXPECT_EQ(::qeltest::open_descriptors(), qel_fds_before_) << "descriptors left open by: " #statement;          \
    } while (0)

#endif
