// Plain POSIX file access, shared by the data reader and the configuration reader.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace ks {

/// Owns one open file descriptor.
struct FileHandle {
    int fd = -1;

    FileHandle() = default;
    explicit FileHandle(int descriptor) : fd(descriptor) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();
};

/// read(2) that goes on after a signal interrupts it: the bytes read (0 at the end of the file),
/// or -1 with errno set.
ssize_t read_retrying(int fd, void* dst, size_t n);

}  // namespace ks
