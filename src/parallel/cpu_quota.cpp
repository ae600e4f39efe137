// Reading a cgroup's CPU quota and where its files are, from the texts the kernel gives.
#include "parallel/cpu_quota.hpp"

#include <charconv>
#include <climits>
#include <cstdint>

namespace ks {

namespace {

std::string_view trimmed(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

std::optional<uint64_t> whole_number(std::string_view s) {
    uint64_t v = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<unsigned> cpus_of(std::string_view quota_text, std::string_view period_text) {
    const std::optional<uint64_t> quota = whole_number(quota_text);
    const std::optional<uint64_t> period = whole_number(period_text);
    if (!quota || !period || *quota == 0 || *period == 0) return std::nullopt;
    // A part of a CPU still needs a thread of its own.
    const uint64_t cpus = *quota / *period + (*quota % *period != 0 ? 1 : 0);
    return cpus > UINT_MAX ? UINT_MAX : static_cast<unsigned>(cpus);
}

/// The next field of `text` up to `separator`, taken off its front.
std::string_view next_field(std::string_view& text, char separator) {
    const size_t end = text.find(separator);
    const std::string_view field = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return field;
}

bool has_token(std::string_view list, std::string_view token) {
    while (!list.empty())
        if (next_field(list, ',') == token) return true;
    return false;
}

/// mountinfo writes a space, tab, newline or backslash in a path as a backslash and three octal
/// digits.
std::string unescaped(std::string_view s) {
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && octal(s[i + 1]) && octal(s[i + 2]) &&
            octal(s[i + 3])) {
            out +=
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

struct Mount {
    std::string root;   // the part of the hierarchy that is mounted
    std::string point;  // where
};

/// The cgroup mounts of one hierarchy: v2 when `v2`, otherwise v1 with the cpu controller.
std::vector<Mount> cgroup_mounts(std::string_view mountinfo, bool v2) {
    std::vector<Mount> mounts;
    while (!mountinfo.empty()) {
        std::string_view line = next_field(mountinfo, '\n');
        std::vector<std::string_view> fields;
        while (!line.empty())
            fields.push_back(next_field(line, ' '));
        // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER-OPTIONS
        size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (dash + 3 >= fields.size()) continue;
        const std::string_view type = fields[dash + 1];
        const bool wanted =
            v2 ? type == "cgroup2" : type == "cgroup" && has_token(fields[dash + 3], "cpu");
        if (wanted) mounts.push_back({unescaped(fields[3]), unescaped(fields[4])});
    }
    return mounts;
}

/// The process's cgroup in one hierarchy, as /proc/self/cgroup gives it.
std::optional<std::string> own_cgroup(std::string_view proc_cgroup, bool v2) {
    while (!proc_cgroup.empty()) {
        std::string_view line = next_field(proc_cgroup, '\n');
        const std::string_view id = next_field(line, ':');
        const std::string_view controllers = next_field(line, ':');
        const bool wanted = v2 ? id == "0" && controllers.empty() : has_token(controllers, "cpu");
        if (wanted) return std::string(line);
    }
    return std::nullopt;
}

void add_dirs(std::vector<QuotaDir>& dirs, std::string_view proc_cgroup, std::string_view mountinfo,
              bool v2) {
    const std::optional<std::string> cgroup = own_cgroup(proc_cgroup, v2);
    if (!cgroup) return;
    const std::vector<Mount> mounts = cgroup_mounts(mountinfo, v2);
    if (mounts.empty()) return;
    // The cgroup's path below the mounted root; a cgroup outside it is limited at that root.
    std::string below;
    const Mount* mount = &mounts.front();
    for (const Mount& m : mounts) {
        const std::string root = m.root == "/" ? "" : m.root;
        if (cgroup->compare(0, root.size(), root) == 0 &&
            (cgroup->size() == root.size() || (*cgroup)[root.size()] == '/')) {
            mount = &m;
            below = cgroup->substr(root.size());
            break;
        }
    }
    // A cgroup outside this namespace shows as "/.."; its place below the mount is unknown.
    bool outside = false;
    for (std::string_view rest = below; !rest.empty();)
        if (next_field(rest, '/') == "..") outside = true;
    if (outside) below.clear();
    while (!below.empty() && below.back() == '/')
        below.pop_back();
    for (;;) {
        dirs.push_back({mount->point + below, v2});
        if (below.empty()) return;
        const size_t slash = below.rfind('/');
        below.erase(slash == std::string::npos ? 0 : slash);
    }
}

}  // namespace

std::optional<unsigned> cpus_of_cpu_max(std::string_view text) {
    text = trimmed(text);
    const size_t space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    return cpus_of(text.substr(0, space), text.substr(space + 1));
}

std::optional<unsigned> cpus_of_cfs(std::string_view quota, std::string_view period) {
    return cpus_of(trimmed(quota), trimmed(period));
}

std::vector<QuotaDir> quota_dirs(std::string_view proc_cgroup, std::string_view mountinfo) {
    std::vector<QuotaDir> dirs;
    add_dirs(dirs, proc_cgroup, mountinfo, true);
    add_dirs(dirs, proc_cgroup, mountinfo, false);
    return dirs;
}

}  // namespace ks
