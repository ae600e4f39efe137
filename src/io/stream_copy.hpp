// A copy of a stream's bytes as they are first read, so that the stream can be read again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ks {

/// Keeps what is read from standard input, a pipe or a FIFO in an unlinked temporary file (under
/// $TMPDIR, else /tmp), since such a stream cannot be read twice and a load may need a second
/// pass. Keeping never fails the first read: a temporary file that cannot be made or written
/// only fails a second read, with the reason.
class StreamCopy {
  public:
    StreamCopy() = default;
    ~StreamCopy();
    StreamCopy(const StreamCopy&) = delete;
    StreamCopy& operator=(const StreamCopy&) = delete;

    /// Adds the next `n` bytes read from the stream; the first call makes the temporary file.
    void append(const void* bytes, size_t n) noexcept;
    /// The stream has ended: the copy holds all of it.
    void finish() noexcept { finished_ = true; }
    /// Whether a stream has been read through this copy.
    bool used() const { return used_; }
    /// Bytes kept.
    uint64_t size() const { return size_; }

    /// A new descriptor, owned by the caller, reading the copy from its start. Throws
    /// DataFileError naming `name` when the stream was not read to its end or the copy could not
    /// be kept.
    int reopen(std::string_view name) const;

  private:
    int fd_ = -1;
    uint64_t size_ = 0;
    int failure_ = 0;  // errno of the first failure to keep the bytes
    bool used_ = false;
    bool finished_ = false;
};

}  // namespace ks
