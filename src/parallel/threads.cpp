// How many threads a run works with, from the CPU affinity mask and the cgroup CPU quota.
#include "parallel/threads.hpp"

#include <fcntl.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <thread>

#include "io/file_handle.hpp"
#include "parallel/cpu_quota.hpp"

namespace ks {

namespace {

/// The text of a small file of /proc or /sys; nothing when it cannot be read.
std::optional<std::string> small_file(const std::string& path) {
    const FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    // These files are a few lines long; a mount table of a megabyte is not worth reading whole.
    while (text.size() < (size_t{1} << 20)) {
        const ssize_t n = read_retrying(file.fd, buffer, sizeof buffer);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

/// The CPUs of the affinity mask; the set is grown for machines with more CPUs than it holds.
std::optional<unsigned> affinity_cpus() {
    for (size_t cpus = CPU_SETSIZE; cpus <= (size_t{1} << 22); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return std::nullopt;
        const size_t bytes = CPU_ALLOC_SIZE(cpus);
        const bool read = ::sched_getaffinity(0, bytes, set) == 0;
        const int count = read ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (read) return static_cast<unsigned>(count);
        if (errno != EINVAL) return std::nullopt;
    }
    return std::nullopt;
}

/// The smallest quota of the process's cgroup and its parents; nothing without a limit.
std::optional<unsigned> quota_cpus() {
    const std::optional<std::string> cgroup = small_file("/proc/self/cgroup");
    if (!cgroup) return std::nullopt;
    const std::optional<std::string> mounts = small_file("/proc/self/mountinfo");
    if (!mounts) return std::nullopt;
    std::optional<unsigned> least;
    for (const QuotaDir& dir : quota_dirs(*cgroup, *mounts)) {
        std::optional<unsigned> cpus;
        if (dir.v2) {
            if (const std::optional<std::string> max = small_file(dir.path + "/cpu.max"))
                cpus = cpus_of_cpu_max(*max);
        } else if (const std::optional<std::string> quota =
                       small_file(dir.path + "/cpu.cfs_quota_us")) {
            if (const std::optional<std::string> period =
                    small_file(dir.path + "/cpu.cfs_period_us"))
                cpus = cpus_of_cfs(*quota, *period);
        }
        if (cpus && (!least || *cpus < *least)) least = cpus;
    }
    return least;
}

}  // namespace

unsigned count_usable_cpus() {
    const std::optional<unsigned> affinity = affinity_cpus();
    // The online CPUs, read from /sys, only when the mask cannot be read.
    unsigned cpus = affinity ? *affinity : std::thread::hardware_concurrency();
    if (const std::optional<unsigned> quota = quota_cpus()) cpus = std::min(cpus, *quota);
    return std::max(cpus, 1u);
}

unsigned usable_cpus() {
    // Read once: it costs system calls, and every part of a run should agree on it.
    static const unsigned cpus = count_usable_cpus();
    return cpus;
}

unsigned decoder_threads(unsigned cpus) {
    if (cpus <= 1) return 0;
    // Decoding xz costs about five times parsing its output, and the parse runs only while
    // decoded blocks wait: the decoders get every CPU but the reading thread's. Each CPU held
    // back from them is a round of blocks more (21 blocks on 6 threads take four rounds, on 7
    // three).
    return cpus - 1;
}

unsigned worker_count(size_t pieces) {
    if (pieces <= 1) return 1;
    return static_cast<unsigned>(
        std::min<size_t>({pieces, size_t{usable_cpus()}, size_t{max_workers}}));
}

}  // namespace ks
