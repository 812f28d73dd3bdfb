// child_run.h - a test body run in a child process, measured: its exit status, its peak
// resident memory (wait4) and how much of that it had when it began, and its time. For
// loads that could take gigabytes or crash: a regression fails the test, not the machine
// or the test program.
#ifndef QEL_TEST_CHILD_RUN_H
#define QEL_TEST_CHILD_RUN_H

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

namespace qeltest {

struct ChildRun {
    int status = -1;    // exit status; -1 when the child did not exit (a crash)
    long peak_kib = 0;  // the child's peak resident memory
    long start_kib = 0; // its peak when the body began (the parent's pages) or measure_from_here
                        // was last called
    double seconds = 0;
    long grown_kib() const { return peak_kib - start_kib; }
};

// Whether resident memory measures what the program itself takes: not under a sanitizer
// (shadow memory, freed blocks held in quarantine) or valgrind (which preloads its own
// libraries and keeps its own copy of everything). Tests check memory bounds only then.
inline bool memory_measures_the_program()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#else
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    return false;
#endif
#endif
    const char* preload = std::getenv("LD_PRELOAD");
    return preload == nullptr || std::strstr(preload, "vgpreload") == nullptr;
#endif
}

inline long*& child_start_slot()
{
    static long* slot = nullptr; // in the child: where its starting memory goes
    return slot;
}

// Called in a child's body: what it takes from here on is what ChildRun::grown_kib counts
// (after opening a device, say, whose memory is not what a test measures).
inline void measure_from_here()
{
    rusage self{};
    if (child_start_slot() != nullptr && getrusage(RUSAGE_SELF, &self) == 0)
        *child_start_slot() = self.ru_maxrss;
}

// Runs `body` in a child process (its return value is the exit status) and measures it.
inline ChildRun run_in_child(const std::function<int()>& body)
{
    std::fflush(nullptr);
    void* shared = mmap(nullptr, sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    long* start_kib = shared == MAP_FAILED ? nullptr : static_cast<long*>(shared);
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child == 0) {
        child_start_slot() = start_kib;
        measure_from_here();
        int status = 99;
        try {
            status = body();
        } catch (...) {
            status = 98;
        }
        std::fflush(nullptr);
        _exit(status);
    }
    ChildRun run;
    int raw = 0;
    rusage usage{};
    if (child > 0 && wait4(child, &raw, 0, &usage) == child) {
        clock_gettime(CLOCK_MONOTONIC, &end);
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.peak_kib = usage.ru_maxrss;
        run.seconds = static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
    }
    if (start_kib != nullptr) {
        run.start_kib = *start_kib;
        munmap(shared, sizeof(long));
    }
    return run;
}

} // namespace qeltest

#endif
