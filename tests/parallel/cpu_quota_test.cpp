// Reading CPU quotas and the cgroup directories that hold them from the kernel's texts.
#include "parallel/cpu_quota.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace ks {
namespace {

// An empty cpus stands both for no limit and for text that cannot be read as a quota.
struct MaxCase {
    const char* text;
    std::optional<unsigned> cpus;
};

TEST(CpusOfCpuMax, QuotaOverPeriodRoundedUp) {
    // 150000 over 100000 is 1.5 and gives 2; 1000 over 1000000 still gives 1, so a tiny quota does
    // not become zero CPUs. The largest 64-bit number over 1 is readable but too big for unsigned,
    // so it is held at UINT_MAX, while a number beyond 64 bits counts as unreadable. A zero on
    // either side, a missing period or anything trailing gives no quota.
    const MaxCase cases[] = {
        {"max 100000\n", std::nullopt},
        {"150000 100000\n", 2u},
        {"50000 100000", 1u},
        {"100000 100000", 1u},
        {"100001 100000", 2u},
        {"800000 100000\n", 8u},
        {"1000 1000000", 1u},
        {"18446744073709551615 1", UINT_MAX},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"max", std::nullopt},
        {"garbage", std::nullopt},
        {"150000", std::nullopt},
        {"0 100000", std::nullopt},
        {"100000 0", std::nullopt},
        {"-1 100000", std::nullopt},
        {"150000 100000 7", std::nullopt},
        {"150000x 100000", std::nullopt},
        {"99999999999999999999999 100000", std::nullopt},
    };
    for (const MaxCase& c : cases)
        EXPECT_EQ(cpus_of_cpu_max(c.text), c.cpus) << '"' << c.text << '"';
}

// Version 1 cgroups keep quota and period in separate files, hence two texts where cpu.max has
// one.
struct CfsCase {
    const char* quota;
    const char* period;
    std::optional<unsigned> cpus;
};

TEST(CpusOfCfs, QuotaOverPeriodRoundedUp) {
    // Here -1 is the kernel's way to say no limit, and other negative numbers are treated alike.
    // The word "max" belongs to version 2 and is just unreadable text here.
    const CfsCase cases[] = {
        {"-1\n", "100000\n", std::nullopt},
        {"150000\n", "100000\n", 2u},
        {"50000", "100000", 1u},
        {"400000", "100000", 4u},
        {"-2", "100000", std::nullopt},
        {"", "100000", std::nullopt},
        {"150000", "", std::nullopt},
        {"150000", "0", std::nullopt},
        {"abc", "100000", std::nullopt},
        {"max", "100000", std::nullopt},
    };
    for (const CfsCase& c : cases)
        EXPECT_EQ(cpus_of_cfs(c.quota, c.period), c.cpus) << c.quota << " / " << c.period;
}

struct DirsCase {
    const char* name;
    const char* proc_cgroup;
    const char* mountinfo;
    std::vector<std::string> dirs;  // "v2 PATH" or "v1 PATH", in the order given
};

// In a mountinfo line the fourth field is the directory of the mounted filesystem that appears at
// the mount point, the fifth is the mount point, and the filesystem type follows the lone dash.
const char* const v2_at_root =
    "22 1 0:21 / / rw - ext4 /dev/sda1 rw\n"
    "30 24 0:26 / /sys/fs/cgroup rw,nosuid,nodev shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";

// Only the unified mount and the one with cpu among its options may yield directories. The tmpfs
// at /sys/fs/cgroup is no cgroup mount, and cpuset must not be taken for cpu although it begins
// with the same letters.
const char* const hybrid =
    "30 24 0:26 / /sys/fs/cgroup ro - tmpfs tmpfs ro,mode=755\n"
    "31 30 0:27 / /sys/fs/cgroup/unified rw shared:5 - cgroup2 cgroup2 rw\n"
    "33 30 0:29 / /sys/fs/cgroup/cpu,cpuacct rw shared:8 - cgroup cgroup rw,cpu,cpuacct\n"
    "34 30 0:30 / /sys/fs/cgroup/cpuset rw shared:9 - cgroup cgroup rw,cpuset\n";

// The part of the cgroup's name below the mounted root is appended to the mount point, then
// parents follow up to the mount point itself, deepest first. With /docker/abc mounted,
// /docker/abc/worker gives /sys/fs/cgroup/worker and then /sys/fs/cgroup.
TEST(QuotaDirs, OwnCgroupAndItsParentsUpToTheMountedRoot) {
    // Names are matched by whole components: /docker/abcdef is not below /docker/abc, and "..a" is
    // an ordinary name while ".." leads outside. A cgroup outside the mounted root leaves just the
    // mount point. In the hybrid case the v2 directories come first although /proc lists that line
    // last.
    const DirsCase cases[] = {
        {"v2 in its own namespace", "0::/\n", v2_at_root, {"v2 /sys/fs/cgroup"}},
        {"v2 nested",
         "0::/user.slice/user-1000.slice/session-2.scope\n",
         v2_at_root,
         {"v2 /sys/fs/cgroup/user.slice/user-1000.slice/session-2.scope",
          "v2 /sys/fs/cgroup/user.slice/user-1000.slice", "v2 /sys/fs/cgroup/user.slice",
          "v2 /sys/fs/cgroup"}},
        {"v2 mounted from the container's own cgroup",
         "0::/docker/abc\n",
         "40 30 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup rw\n",
         {"v2 /sys/fs/cgroup"}},
        {"v2 below the mounted root",
         "0::/docker/abc/worker\n",
         "40 30 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup rw\n",
         {"v2 /sys/fs/cgroup/worker", "v2 /sys/fs/cgroup"}},
        {"a mounted root that is only a prefix of the name",
         "0::/docker/abcdef\n",
         "40 30 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup rw\n",
         {"v2 /sys/fs/cgroup"}},
        {"a cgroup outside the namespace", "0::/../../other\n", v2_at_root, {"v2 /sys/fs/cgroup"}},
        {"a name that starts with two dots",
         "0::/..a\n",
         v2_at_root,
         {"v2 /sys/fs/cgroup/..a", "v2 /sys/fs/cgroup"}},
        {"hybrid: v2 without controllers, v1 with the cpu controller",
         "12:cpuset:/\n4:cpu,cpuacct:/system.slice/x.service\n0::/system.slice/x.service\n",
         hybrid,
         {"v2 /sys/fs/cgroup/unified/system.slice/x.service",
          "v2 /sys/fs/cgroup/unified/system.slice", "v2 /sys/fs/cgroup/unified",
          "v1 /sys/fs/cgroup/cpu,cpuacct/system.slice/x.service",
          "v1 /sys/fs/cgroup/cpu,cpuacct/system.slice", "v1 /sys/fs/cgroup/cpu,cpuacct"}},
        {"v1 cpuacct alone holds no quota",
         "2:cpuacct:/\n",
         "33 30 0:29 / /sys/fs/cgroup/cpuacct rw - cgroup cgroup rw,cpuacct\n",
         {}},
        {"an escaped space in the mount point",
         "0::/a\n",
         "30 24 0:26 / /mnt/my\\040cgroup rw - cgroup2 cgroup2 rw\n",
         {"v2 /mnt/my cgroup/a", "v2 /mnt/my cgroup"}},
        {"a trailing slash", "0::/a/\n", v2_at_root, {"v2 /sys/fs/cgroup/a", "v2 /sys/fs/cgroup"}},
        {"no cgroup mounted", "0::/\n", "22 1 0:21 / / rw - ext4 /dev/sda1 rw\n", {}},
        {"no cgroup line", "", v2_at_root, {}},
        {"garbage", "garbage", "garbage\n- - -\n1 2 3 4 5 6 - cgroup2\n", {}},
    };
    for (const DirsCase& c : cases) {
        std::vector<std::string> dirs;
        // Joining version and path into one string lets a single comparison check kind, path and
        // order.
        for (const QuotaDir& d : quota_dirs(c.proc_cgroup, c.mountinfo))
            dirs.push_back((d.v2 ? "v2 " : "v1 ") + d.path);
        EXPECT_EQ(dirs, c.dirs) << c.name;
    }
}

}  // namespace
}  // namespace ks
