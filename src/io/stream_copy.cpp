// The temporary file behind a stream read more than once.
#include "io/stream_copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "error.hpp"
#include "io/escape_text.hpp"

namespace ks {

namespace {

std::string temporary_folder() {
    const char* const dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

/// An unlinked file open for reading and writing, or -1 with errno set.
int make_unlinked_file() {
    const std::string dir = temporary_folder();
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // File systems without O_TMPFILE: a named file, unlinked at once.
    std::string name = dir + "/kestrovane-stats-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

bool write_all(int fd, const char* bytes, size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd, bytes, n);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

StreamCopy::~StreamCopy() {
    if (fd_ >= 0) ::close(fd_);
}

void StreamCopy::append(const void* bytes, size_t n) noexcept {
    used_ = true;
    if (failure_ != 0 || n == 0) return;
    if (fd_ < 0) {
        fd_ = make_unlinked_file();
        if (fd_ < 0) {
            failure_ = errno;
            return;
        }
    }
    if (!write_all(fd_, static_cast<const char*>(bytes), n)) {
        failure_ = errno;
        return;
    }
    size_ += n;
}

int StreamCopy::reopen(std::string_view name) const {
    const auto fail = [name](const std::string& why) {
        throw DataFileError(escape_text(name) + ": cannot read the stream a second time: " + why);
    };
    if (!finished_) fail("it was not read to its end");
    if (failure_ != 0)
        fail("no copy could be kept in " + temporary_folder() + " (" +
             std::system_category().message(failure_) + "); set TMPDIR to a writable folder");
    // An empty stream made no file.
    const int fd =
        fd_ < 0 ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    // Readers come one after the other and writing is over, so they may share the offset.
    if (fd < 0 || ::lseek(fd, 0, SEEK_SET) != 0) fail(std::system_category().message(errno));
    return fd;
}

}  // namespace ks
