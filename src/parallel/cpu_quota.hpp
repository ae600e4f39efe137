// Reading a cgroup's CPU quota and where its files are, from the texts the kernel gives.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

/// The CPUs that a cgroup v2 `cpu.max` text ("QUOTA PERIOD" in microseconds) allows: the quota
/// over the period rounded up. Nothing for "max PERIOD" (no limit) or a text of another form.
std::optional<unsigned> cpus_of_cpu_max(std::string_view text);

/// The same from the texts of cgroup v1's `cpu.cfs_quota_us` and `cpu.cfs_period_us`; a quota
/// of -1 is no limit.
std::optional<unsigned> cpus_of_cfs(std::string_view quota, std::string_view period);

/// A cgroup directory that may hold a CPU quota.
struct QuotaDir {
    std::string path;
    bool v2 = false;  // holds cpu.max; otherwise cpu.cfs_quota_us and cpu.cfs_period_us
};

/// The directories whose quota limits the process, from the texts of /proc/self/cgroup and
/// /proc/self/mountinfo: its own cgroup's and each parent's up to the mounted root, for the
/// cgroup v2 hierarchy and then for a v1 hierarchy with the cpu controller.
std::vector<QuotaDir> quota_dirs(std::string_view proc_cgroup, std::string_view mountinfo);

}  // namespace ks
