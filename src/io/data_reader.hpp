// Pulls the bytes of a data file, decompressed by the file's ending or first bytes, in
// caller-sized blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "io/stream_copy.hpp"

namespace ks {

/// The name that messages give standard input, read as the path "-".
inline constexpr std::string_view standard_input_name = "<stdin>";

/// How a DataReader finds its bytes and their format.
struct ReadOptions {
    /// The end() of an earlier reader of the same file: this one reads the very same bytes.
    std::optional<uint64_t> end;
    /// Chooses the decoder from the first bytes (the magic numbers of gzip, bzip2, xz, zip and
    /// zstd; anything else is plain) instead of from the path's ending.
    bool detect_format = false;
    /// Reads the path "-" as standard input, named standard_input_name in messages.
    bool dash_is_stdin = false;
    /// Where the bytes of a stream (standard input, a pipe, a FIFO) are kept as they are read;
    /// a later reader given the same copy reads them from it instead of from the stream. It is
    /// also what lets a zip archive, which is read out of order, come from a stream.
    StreamCopy* stream_copy = nullptr;
    /// The threads that a decoder able to work on several (xz's, for the blocks of a stream) may
    /// start besides the calling thread, which then mostly waits for their output; 0 decodes on
    /// the calling thread. Asked only when the file is of such a format, since counting the
    /// usable CPUs costs system calls; without it the calling thread decodes.
    unsigned (*decoder_threads)() = nullptr;
    /// A gzip regular file of at least this many bytes is inflated in chunks on the helping
    /// threads, when decoder_threads offers enough of them. A smaller one is inflated by the
    /// calling thread: as fast (below about 32 MiB the chunks' start and the CPUs they take from
    /// the parse eat the gain), in half the CPU time and a fraction of the memory.
    uint64_t parallel_gzip_from = uint64_t{32} << 20;
};

/// A sequential reader of one data file. A path ending in ".gz", ".bz2", ".xz", ".zst" or ".zip"
/// (in any letter case) is decompressed as gzip (concatenated members allowed, and zero bytes
/// padding the file after the last), bzip2 (concatenated streams allowed), xz (concatenated
/// streams allowed), zstd (concatenated frames allowed, skippable frames skipped, checksums
/// checked) or a zip archive holding exactly one file (directory entries aside); any other path
/// is read unchanged.
///
/// A regular file is read as it was when it was opened, since the server may go on appending to
/// it while it is read: its size then is the end. A plain file whose byte before that end is not
/// a line feed is read on to the next line feed, so that its last line is whole; a compressed
/// one is read to that end only, so that a member still being written there reads as truncated.
/// A file that shrinks meanwhile ends where it ends. Pipes and other streams are read to their
/// end.
class DataReader {
  public:
    /// Opens `path` and prepares its decoder. `end`, the end() of an earlier reader of the same
    /// file, makes this one read the very same bytes (no line is read on past it); without it the
    /// end is chosen as above. Throws DataFileError naming the file when it cannot be opened, is a
    /// directory, or is a zip archive that is damaged or does not hold exactly one file.
    explicit DataReader(const std::string& path, std::optional<uint64_t> end = std::nullopt);
    /// The same, with the choices of ReadOptions.
    DataReader(const std::string& path, const ReadOptions& options);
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

    /// How many threads calling help() speed read() up while `parse_threads` threads parse
    /// what it gives: as many again for bzip2, whose blocks decode apart; one for gzip, xz and
    /// zstd in a regular file, whose input it reads ahead, so that the thread that decodes only
    /// decodes; none for plain files, zip archives and the other formats read from a stream.
    unsigned helpers_wanted(unsigned parse_threads) const;
    /// Decodes (bzip2) or reads (gzip, xz, zstd) ahead for read() on the calling thread, which
    /// must be another than read()'s, until stop_helping() is called; returns at once when the
    /// format takes no help.
    void help();
    /// Makes every help() return, those running now and those called later. Every help() must
    /// have returned before the reader is destroyed or moved.
    void stop_helping();

    /// Bytes of the file on disk consumed so far (an estimate for zip archives), without those
    /// read ahead that the decoder has yet to take; for a progress display and the estimate of
    /// the data's length. On read()'s thread.
    uint64_t consumed() const;
    /// Size of the file on disk, up to its end as chosen at open; 0 when it is not a regular file.
    uint64_t total() const;
    /// Bytes of data known before reading: the size of a plain regular file; 0 for compressed
    /// data and streams. The last line may take a few bytes more.
    uint64_t data_size() const;
    /// Where in the file the data ended, once read() has returned 0: for a second reader of the
    /// same bytes.
    uint64_t end() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ks
