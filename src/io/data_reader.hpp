// Pulls the bytes of a data file, decompressed by the file's ending, in caller-sized blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ks {

/// A sequential reader of one data file. A path ending in ".gz", ".bz2", ".xz" or ".zip" (in any
/// letter case) is decompressed as gzip (concatenated members allowed, and zero bytes padding the
/// file after the last), bzip2 (concatenated streams allowed), xz (concatenated streams allowed)
/// or a zip archive holding exactly one file (directory entries aside); any other path is read
/// unchanged.
class DataReader {
  public:
    /// Opens `path` and prepares its decoder. Throws DataFileError naming the file when it cannot
    /// be opened, is a directory, or is a zip archive that is damaged or does not hold exactly one
    /// file.
    explicit DataReader(const std::string& path);
    ~DataReader();
    DataReader(DataReader&&) noexcept;
    DataReader& operator=(DataReader&&) noexcept;
    DataReader(const DataReader&) = delete;
    DataReader& operator=(const DataReader&) = delete;

    /// Writes up to `capacity` bytes of the (decompressed) data to `dst` and returns their count;
    /// it fills `dst` whole unless the data ends first. Returns 0 only at the end of the data, or
    /// when `capacity` is 0. Throws DataFileError naming the file on a read failure and on
    /// compressed data that is damaged, truncated, of another format or followed by garbage;
    /// the reader must not be used after that.
    size_t read(char* dst, size_t capacity);

    /// Bytes of the file on disk consumed so far (an estimate for zip archives); for a progress
    /// display.
    uint64_t consumed() const;
    /// Size of the file on disk; 0 when it is not a regular file.
    uint64_t total() const;
    /// Bytes of data known before reading: the size of a plain regular file; 0 for compressed
    /// data and streams. A file still being appended to may hold more by the time it is read.
    uint64_t data_size() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ks
