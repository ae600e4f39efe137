// Atomic replacement of a file by rename.
#include "report/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

void write_all(int fd, const std::string& path, std::string_view content) {
    for (size_t done = 0; done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(path, "write", errno);
        }
        done += static_cast<size_t>(n);
    }
}

/// Writes into what `path` already is, a device or a pipe, which no rename may replace.
void write_in_place(const std::string& path, std::string_view content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) fail(path, "open", errno);
    try {
        write_all(fd, path, content);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) fail(path, "write", errno);
}

}  // namespace

void write_file_atomically(const std::string& given, std::string_view content) {
    // A link is followed, so that the file it names is replaced and the link stays.
    std::string path = given;
    struct stat info {};
    if (::lstat(given.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* real = ::realpath(given.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    // A rename would put a file in the place of a device such as /dev/null, or of a pipe, for
    // every other program too: those are written as they are.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        write_in_place(path, content);
        return;
    }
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
    write_all(tmp.fd, path, content);
    if (::fsync(tmp.fd) != 0) fail(path, "write", errno);
    const int fd = tmp.fd;
    tmp.fd = -1;
    if (::close(fd) != 0) fail(path, "write", errno);
    if (::rename(tmp.name.c_str(), path.c_str()) != 0) fail(path, "replace", errno);
    tmp.kept = true;
}

}  // namespace ks::report
