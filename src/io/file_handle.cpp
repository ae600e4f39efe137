// Plain POSIX file access.
#include "io/file_handle.hpp"

#include <unistd.h>

#include <cerrno>

namespace ks {

FileHandle::~FileHandle() {
    if (fd >= 0) ::close(fd);
}

ssize_t read_retrying(int fd, void* dst, size_t n) {
    for (;;) {
        const ssize_t got = ::read(fd, dst, n);
        // errno is looked at only after -1; a zero count, the end of the file, returns at once.
        if (got >= 0 || errno != EINTR) return got;
    }
}

}  // namespace ks
