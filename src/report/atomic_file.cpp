// Atomic replacement of a file by rename.
#include "report/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "error.hpp"
#include "io/escape_text.hpp"

namespace ks::report {

namespace {

[[noreturn]] void fail(const std::string& path, std::string_view what, int error) {
    throw OutputError("cannot " + std::string(what) + " " + escape_text(path) + ": " +
                      std::strerror(error));
}

/// Removes the temporary file unless it was renamed.
struct TemporaryFile {
    std::string name;
    int fd = -1;
    bool kept = false;
    ~TemporaryFile() {
        if (fd >= 0) ::close(fd);
        if (!kept && !name.empty()) ::unlink(name.c_str());
    }
};

}  // namespace

void write_file_atomically(const std::string& path, std::string_view content) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Beside the target, so that the rename stays within one file system; hidden, so that a
    // listing during the run does not show it as a report.
    std::string pattern = dir + "." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    TemporaryFile tmp;
    tmp.fd = ::mkstemp(name.data());
    if (tmp.fd < 0) fail(path, "create a temporary file beside", errno);
    tmp.name = name.data();
    // mkstemp makes the file 0600; a report is meant to be read by others as any new file is.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(tmp.fd, 0666 & ~mask) != 0) fail(path, "set the permissions of", errno);
    for (size_t done = 0; done < content.size();) {
        const ssize_t n = ::write(tmp.fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(path, "write", errno);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(tmp.fd) != 0) fail(path, "write", errno);
    const int fd = tmp.fd;
    tmp.fd = -1;
    if (::close(fd) != 0) fail(path, "write", errno);
    if (::rename(tmp.name.c_str(), path.c_str()) != 0) fail(path, "replace", errno);
    tmp.kept = true;
}

}  // namespace ks::report
