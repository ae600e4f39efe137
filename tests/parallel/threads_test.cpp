// The thread-count rule: the CPUs of the affinity mask, read once, and the workers for some work.
#include "parallel/threads.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "parallel/by_stretch.hpp"

namespace ks {
namespace {

unsigned affinity_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return static_cast<unsigned>(CPU_COUNT(&set));
}

TEST(UsableCpus, AtLeastOneAndNoMoreThanTheAffinityMask) {
    const unsigned cpus = count_usable_cpus();
    EXPECT_GE(cpus, 1u);
    EXPECT_LE(cpus, affinity_count());
    EXPECT_EQ(usable_cpus(), usable_cpus());
}

TEST(WorkerCount, NoMoreThanThePiecesTheCpusOrTheCap) {
    const unsigned cpus = usable_cpus();
    const struct {
        size_t pieces;
        unsigned workers;
    } cases[] = {
        {0, 1},
        {1, 1},
        {2, std::min(2u, cpus)},
        {3, std::min(3u, cpus)},
        {1000, std::min(cpus, max_workers)},
        {SIZE_MAX, std::min(cpus, max_workers)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(worker_count(c.pieces), c.workers) << c.pieces << " pieces";
}

// One CPU decodes on the reading thread; on more, the decoders leave exactly one to it.
TEST(DecoderThreads, LeaveOneCpuToTheReadingThread) {
    const struct {
        unsigned cpus;
        unsigned decoder;
    } cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {7, 6}, {8, 7}, {16, 15}};
    for (const auto& c : cases)
        EXPECT_EQ(decoder_threads(c.cpus), c.decoder) << c.cpus << " CPUs";
    for (unsigned cpus = 2; cpus <= 64; ++cpus)
        EXPECT_LT(decoder_threads(cpus), cpus) << cpus << " CPUs";
}

/// Keeps the first `n` CPUs of the process's affinity mask.
void pin_to_first(unsigned n) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) std::exit(3);
    unsigned kept = 0;
    for (size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set) && kept++ >= n) CPU_CLR(cpu, &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0) std::exit(4);
}

size_t threads_of_process() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer starts a thread of its own along with the first thread the program starts.
constexpr size_t sanitizer_threads = 1;
#else
constexpr size_t sanitizer_threads = 0;
#endif

/// Pinned to `n` CPUs: the CPUs counted, the workers for many pieces, and the most threads the
/// process had while stretch-wise work ran, as one line on the error stream; then ends the
/// process.
[[noreturn]] void report_pinned(unsigned n) {
    pin_to_first(n);
    std::atomic<size_t> most{0};
    by_stretch<int>(64 * stretch_rows, sizeof(int), [&](size_t, size_t) {
        // Every worker thread is started before any stretch runs.
        const size_t now = threads_of_process();
        for (size_t seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        return 0;
    });
    std::fprintf(stderr, "cpus=%u usable=%u workers=%u threads=%zu\n", count_usable_cpus(),
                 usable_cpus(), worker_count(1000),
                 most > 1 ? most - sanitizer_threads : most.load());
    std::exit(0);
}

// The child is a new process (threadsafe style), so that the CPUs are first read there, pinned.
TEST(UsableCpusDeathTest, PinnedProcessCountsItsCpus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const unsigned before = count_usable_cpus();
    EXPECT_EXIT(report_pinned(1), ::testing::ExitedWithCode(0),
                "cpus=1 usable=1 workers=1 threads=1\n");
    if (before < 2) GTEST_SKIP() << "one CPU only";
    EXPECT_EXIT(report_pinned(2), ::testing::ExitedWithCode(0),
                "cpus=2 usable=2 workers=2 threads=2\n");
}

}  // namespace
}  // namespace ks
