// Sequential reading of a data file through the decoder its ending or its first bytes select.
#include "io/data_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <variant>

#include "error.hpp"
#include "io/bzip2_decoder.hpp"
#include "io/escape_text.hpp"
#include "io/file_handle.hpp"
#include "io/gzip_decoder.hpp"
#include "io/gzip_parallel_decoder.hpp"
#include "io/inflater.hpp"
#include "io/prefault.hpp"
#include "io/read_ahead.hpp"
#include "io/xz_decoder.hpp"
#include "io/zip_library.hpp"
#include "io/zstd_decoder.hpp"

namespace ks {
namespace detail {

// One input block for the decoders; large enough that system calls do not dominate.
constexpr size_t input_block_size = size_t{512} * 1024;
// Room before each input block for the bytes of a magic number that the block before cut.
constexpr size_t input_headroom = 8;
// Input blocks read ahead by a lent thread: a few milliseconds of decoding.
constexpr unsigned read_ahead_depth = 4;
// ISA-L counts in 32-bit fields and read(2) may stop near 2 GiB, so one step moves less.
constexpr size_t max_step = size_t{1} << 30;
// Reads past the end chosen at open look for one line feed: small, as lines are.
constexpr size_t line_rest_step = size_t{64} * 1024;
constexpr uint64_t no_end = UINT64_MAX;
// Output asked of liblzma at a time. It decodes into its dictionary and then copies what it
// decoded out: in small steps the copy reads bytes still in the core's caches, as xz's own
// 8 KiB buffer does, rather than half a megabyte that the decoding has partly pushed out.
constexpr size_t xz_output_step = size_t{64} * 1024;
// Compressed bytes per chunk: about 2.3 MB of text, about 5 ms of a thread's work. A chunk in
// flight holds about three times its text (its symbols in 16 bits until they are resolved, and
// the bytes after them), so that chunks of 1 MiB on 14 helpers raised the peak memory of the
// 10M-row file from 120 to 380 MB; at this size the block searches still cost little.
constexpr size_t parallel_gzip_chunk = size_t{512} << 10;
// More helpers than this took no less time on 15 CPUs (0.19 s against igzip's 0.29 s), took
// CPUs from the parse, and each holds chunks in memory.
constexpr unsigned parallel_gzip_max_helpers = 8;
// Our deflate decoder costs about twice ISA-L's CPU time: on fewer CPUs, ISA-L's one thread
// with the parse workers beside it is faster.
constexpr unsigned parallel_gzip_min_helpers = 5;

enum class Format { plain, gzip, bzip2, xz, zip, zstd };

bool ends_with_ignoring_case(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) return false;
    const std::string_view tail = text.substr(text.size() - ending.size());
    return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
        const char lower = (a >= 'A' && a <= 'Z') ? static_cast<char>(a - 'A' + 'a') : a;
        return lower == b;
    });
}

Format format_of(std::string_view path) {
    if (ends_with_ignoring_case(path, ".gz")) return Format::gzip;
    if (ends_with_ignoring_case(path, ".bz2")) return Format::bzip2;
    if (ends_with_ignoring_case(path, ".xz")) return Format::xz;
    if (ends_with_ignoring_case(path, ".zip")) return Format::zip;
    if (ends_with_ignoring_case(path, ".zst")) return Format::zstd;
    return Format::plain;
}

// The longest magic number looked for, xz's.
constexpr size_t magic_size = 6;
static_assert(magic_size < input_headroom);

bool is_zstd_magic(const unsigned char* m) {
    // A data frame, or a skippable frame (magic 0x184D2A50 to 0x184D2A5F, little-endian).
    return (m[0] == 0x28 && m[1] == 0xb5 && m[2] == 0x2f && m[3] == 0xfd) ||
           ((m[0] & 0xf0) == 0x50 && m[1] == 0x2a && m[2] == 0x4d && m[3] == 0x18);
}

/// The format whose magic number the first `n` bytes of the data begin with; plain for any other.
Format format_from_magic(const unsigned char* m, size_t n) {
    const auto starts = [&](std::string_view magic) {
        return n >= magic.size() && std::memcmp(m, magic.data(), magic.size()) == 0;
    };
    if (starts("\x1f\x8b")) return Format::gzip;
    if (starts("BZh") && n >= 4 && m[3] >= '1' && m[3] <= '9') return Format::bzip2;
    if (starts(std::string_view("\xfd\x37\x7a\x58\x5a\x00", 6))) return Format::xz;
    // A local file header, or the end record that is all an archive without entries holds.
    if (starts("PK\x03\x04") || starts("PK\x05\x06")) return Format::zip;
    if (n >= 4 && is_zstd_magic(m)) return Format::zstd;
    return Format::plain;
}

std::string errno_text(int err) {
    return std::system_category().message(err);
}

/// The block of compressed input being decoded: bytes [begin, end) are read but not yet decoded.
/// Only the stream decoders allocate it: plain files are read straight into the caller's block.
/// A block read ahead replaces it (see ReadAhead), so the pointer changes from block to block.
struct InputBuffer {
    std::unique_ptr<unsigned char[]> data;
    size_t begin = 0;
    size_t end = 0;
    bool eof = false;

    void allocate() {
        data = std::make_unique_for_overwrite<unsigned char[]>(input_headroom + input_block_size);
    }
    unsigned char* next() const { return data.get() + begin; }
    size_t size() const { return end - begin; }
    void consume(size_t n) { begin += n; }
};

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
// clang 14 does not deduce aggregate template arguments without a guide.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

struct PlainState {};

struct ZstdState {
    ZstdDecoder decoder;
    bool in_frame = false;
    uint64_t frames = 0;
    bool done = false;
};

struct ZipState {
    const ZipLibrary& zip;
    zip_t* archive = nullptr;
    zip_file_t* entry = nullptr;
    std::string entry_name;
    uint64_t entry_size = 0;
    uint64_t produced = 0;
    bool done = false;
    // A deflated entry is read as it is stored and inflated here, by the faster inflate that
    // gzip uses, then checked against the CRC-32 and size of the central directory.
    std::optional<Inflater> inflater;
    uint32_t entry_crc = 0;

    explicit ZipState(const ZipLibrary& library) : zip(library) {}
    ZipState(const ZipState&) = delete;
    ZipState& operator=(const ZipState&) = delete;
    ~ZipState() {
        if (entry != nullptr) zip.fclose(entry);
        if (archive != nullptr) zip.discard(archive);
    }
};

}  // namespace detail

struct DataReader::Impl {
    std::string path;
    FileHandle file;
    uint64_t file_size = 0;  // of a regular file, up to the end chosen at open
    // Moved on by the thread that reads ahead, and read for the progress line meanwhile.
    std::atomic<uint64_t> file_read = 0;
    uint64_t end = detail::no_end;  // no byte at or past it is read, line rest aside
    // A plain file cut at its size at open is read on to the line feed that ends its last line.
    bool read_line_rest = false;
    // Read from a regular file (or the copy of a stream): a read never waits for a writer.
    bool known_end = false;
    bool plain_done = false;
    char last_delivered = '\n';
    uint64_t delivered = 0;
    detail::InputBuffer input;
    // Reads the input blocks of the stream decoders, ahead of them on a lent thread.
    detail::ReadAhead ahead{[this](unsigned char* dst, size_t n) { return read_file(dst, n); },
                            detail::input_block_size, detail::input_headroom,
                            detail::read_ahead_depth};
    // Declared after `file` so that a decoder is torn down before the descriptor is closed.
    std::variant<detail::PlainState, detail::GzipDecoder, detail::Bzip2Decoder, detail::XzDecoder,
                 detail::ZipState, detail::ZstdState, detail::GzipParallelDecoder>
        state;
    // The threads that help the parallel gzip decoder.
    unsigned gzip_helpers = 0;
    // A stream's bytes go here as they are read (see ReadOptions::stream_copy).
    StreamCopy* tee = nullptr;

    Impl(const std::string& p, const ReadOptions& options);

    /// Fails naming the file; `what` may hold text from the archive, such as a member's name.
    [[noreturn]] void fail(std::string_view what) const {
        throw DataFileError(escape_text(path + ": " + std::string(what)));
    }

    /// libzip; a library that cannot be loaded fails the file.
    const detail::ZipLibrary& zip_library() const {
        try {
            return detail::zip_library();
        } catch (const std::runtime_error& e) {
            fail(e.what());
        }
    }

    /// Where a zstd frame may start, after `seen` of them: true when one does
    /// (its first `magic_size` bytes pass `is_magic`), false when the data ends there. Fails when
    /// the data holds none at all, or something else follows the last one.
    template <class IsMagic>
    bool next_stream(std::string_view format, uint64_t seen, size_t magic_size, IsMagic is_magic) {
        const std::string name(format);
        if (!ensure(magic_size)) {
            if (input.size() == 0 && seen > 0) return false;
            if (seen == 0 && input.size() == 0) fail("not " + name + " data (the file is empty)");
        } else if (is_magic(input.next())) {
            return true;
        }
        fail(seen == 0 ? "not " + name + " data"
                       : "unexpected data after the end of the " + name + " data");
    }

    size_t read_file(void* dst, size_t n);
    size_t read_at(uint64_t offset, unsigned char* dst, size_t n) const;
    size_t read_past_end(void* dst, size_t n);
    size_t read_to_line_feed(char* dst, size_t capacity);
    bool refill();
    bool ensure(size_t n);
    // Only where reads never wait for a writer: a thread that reads ahead of a stalled stream
    // would hold up a run that has stopped early, such as on a failure.
    bool reads_ahead() const {
        return known_end && (std::holds_alternative<detail::GzipDecoder>(state) ||
                             std::holds_alternative<detail::XzDecoder>(state) ||
                             std::holds_alternative<detail::ZstdState>(state));
    }

    void open_zip();
    size_t read_plain(char* dst, size_t capacity);
    size_t read_gzip(detail::GzipDecoder& decoder, char* dst, size_t capacity);
    size_t read_input(unsigned char* dst, size_t n);
    size_t read_xz(detail::XzDecoder& s, char* dst, size_t capacity);
    size_t read_zip(detail::ZipState& s, char* dst, size_t capacity);
    size_t read_zip_deflated(detail::ZipState& s, char* dst, size_t capacity);
    [[noreturn]] void fail_zip_read(const detail::ZipState& s);
    size_t read_zstd(detail::ZstdState& s, char* dst, size_t capacity);

    bool open_source(const ReadOptions& options);
    detail::Format sniff_format(bool regular);
    void copy_rest_of_stream();
};

DataReader::Impl::Impl(const std::string& p, const ReadOptions& options)
    : path(options.dash_is_stdin && p == "-" ? std::string(standard_input_name) : p) {
    const bool regular = open_source(options);
    known_end = regular;
    const detail::Format format =
        options.detect_format ? sniff_format(regular) : detail::format_of(path);
    if (format != detail::Format::plain && format != detail::Format::zip && !input.data)
        input.allocate();
    switch (format) {
        case detail::Format::plain:
            read_line_rest = regular && !options.end;
            break;
        case detail::Format::gzip:
            if (regular && tee == nullptr && file_size >= options.parallel_gzip_from &&
                options.decoder_threads != nullptr) {
                gzip_helpers =
                    std::min(options.decoder_threads(), detail::parallel_gzip_max_helpers);
            }
            if (gzip_helpers >= detail::parallel_gzip_min_helpers) {
                state.emplace<detail::GzipParallelDecoder>(
                    path, end,
                    [this](uint64_t offset, unsigned char* dst, size_t n) {
                        return read_at(offset, dst, n);
                    },
                    detail::parallel_gzip_chunk);
            } else {
                gzip_helpers = 0;
                state.emplace<detail::GzipDecoder>(path);
            }
            break;
        case detail::Format::bzip2:
            state.emplace<detail::Bzip2Decoder>(
                path, [this](unsigned char* dst, size_t n) { return read_input(dst, n); });
            break;
        case detail::Format::xz:
            try {
                state.emplace<detail::XzDecoder>(options.decoder_threads ? options.decoder_threads()
                                                                         : 0);
            } catch (const std::runtime_error& e) {
                fail(e.what());
            }
            break;
        case detail::Format::zip:
            if (tee != nullptr) {
                // libzip reads an archive out of order: the whole stream first, then its copy.
                copy_rest_of_stream();
                tee = nullptr;
                open_source(options);
            }
            open_zip();
            break;
        case detail::Format::zstd:
            state.emplace<detail::ZstdState>();
            break;
    }
}

// Opens the file, standard input or the copy of a stream read before; true when what is read
// has a known end (a regular file, or that copy).
bool DataReader::Impl::open_source(const ReadOptions& options) {
    StreamCopy* const copy = options.stream_copy;
    if (copy != nullptr && copy->used()) {
        const FileHandle stream(file.fd);  // closed: its copy is read instead
        file.fd = copy->reopen(path);
        file_read = 0;
        file_size = copy->size();
        end = file_size;
        return true;
    }
    if (options.dash_is_stdin && path == standard_input_name) {
        file.fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (file.fd < 0) fail("cannot read: " + detail::errno_text(errno));
    } else {
        file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file.fd < 0) fail("cannot open: " + detail::errno_text(errno));
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) fail("cannot open: " + detail::errno_text(errno));
    if (S_ISDIR(info.st_mode)) fail("cannot open: " + detail::errno_text(EISDIR));
    if (!S_ISREG(info.st_mode)) {
        tee = copy;
        return false;
    }
    file_size = options.end.value_or(static_cast<uint64_t>(info.st_size));
    end = file_size;
    return true;
}

// Reads the first bytes without losing them: a regular file is asked at its start, a stream's
// bytes wait in the input block for the decoder, or for the plain reader.
detail::Format DataReader::Impl::sniff_format(bool regular) {
    if (regular) {
        unsigned char magic[detail::magic_size];
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof magic, end));
        size_t got = 0;
        while (got < want) {
            const ssize_t n = ::pread(file.fd, magic + got, want - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail("cannot read: " + detail::errno_text(errno));
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        return detail::format_from_magic(magic, got);
    }
    input.allocate();
    ensure(detail::magic_size);
    return detail::format_from_magic(input.next(), input.size());
}

void DataReader::Impl::copy_rest_of_stream() {
    input.begin = input.end;  // already in the copy
    while (refill())
        input.begin = input.end;
    input = detail::InputBuffer{};
}

// Reads at `offset` of a regular file, no further than the end; on any thread.
size_t DataReader::Impl::read_at(uint64_t offset, unsigned char* dst, size_t n) const {
    if (offset >= end) return 0;
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>({n, end - offset, detail::max_step}));
    for (;;) {
        const ssize_t got = ::pread(file.fd, dst, want, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) fail("cannot read: " + detail::errno_text(errno));
    }
}

// Reads no further than the end: 0 there, as at the end of a file.
size_t DataReader::Impl::read_file(void* dst, size_t n) {
    if (file_read >= end) return 0;
    return read_past_end(dst, static_cast<size_t>(std::min<uint64_t>(n, end - file_read)));
}

size_t DataReader::Impl::read_past_end(void* dst, size_t n) {
    const ssize_t got = read_retrying(file.fd, dst, std::min(n, detail::max_step));
    if (got < 0) fail("cannot read: " + detail::errno_text(errno));
    file_read += static_cast<uint64_t>(got);
    if (tee != nullptr) {
        tee->append(dst, static_cast<size_t>(got));
        if (got == 0 && n > 0) tee->finish();
    }
    return static_cast<size_t>(got);
}

// After the end chosen at open: the bytes up to the next line feed, which are the rest of a line
// being written then; the bytes read after that line feed are dropped.
size_t DataReader::Impl::read_to_line_feed(char* dst, size_t capacity) {
    const size_t got = read_past_end(dst, std::min(capacity, detail::line_rest_step));
    if (got == 0) {
        plain_done = true;
        return 0;
    }
    const void* lf = std::memchr(dst, '\n', got);
    if (lf == nullptr) return got;
    plain_done = true;
    return static_cast<size_t>(static_cast<const char*>(lf) - dst) + 1;
}

// Reads the next block when every buffered byte is decoded; false at the end of the file.
bool DataReader::Impl::refill() {
    if (input.size() > 0) return true;
    if (input.eof) return false;
    const size_t got = ahead.next(input.data);
    input.begin = detail::input_headroom;
    input.end = input.begin + got;
    input.eof = got == 0;
    return !input.eof;
}

// Makes at least `n` bytes available (n is small: a format's magic, shorter than the headroom);
// false when the file ends before.
bool DataReader::Impl::ensure(size_t n) {
    while (input.size() < n && !input.eof) {
        // The bytes left go into the headroom, just before the next block.
        unsigned char left[detail::input_headroom];
        const size_t kept = input.size();
        std::memcpy(left, input.next(), kept);
        const size_t got = ahead.next(input.data);
        input.begin = detail::input_headroom - kept;
        std::memcpy(input.data.get() + input.begin, left, kept);
        input.end = detail::input_headroom + got;
        input.eof = got == 0;
    }
    return input.size() >= n;
}

void DataReader::Impl::open_zip() {
    const detail::ZipLibrary& zip = zip_library();
    auto& s = state.emplace<detail::ZipState>(zip);
    int code = 0;
    s.archive = zip.fdopen(file.fd, 0, &code);
    if (s.archive == nullptr) {
        if (code == ZIP_ER_NOZIP) fail("not a zip archive");
        if (code == ZIP_ER_MEMORY) throw std::bad_alloc();
        zip_error_t error;
        zip.error_init_with_code(&error, code);
        const std::string text = zip.error_strerror(&error);
        zip.error_fini(&error);
        fail("cannot open zip archive: " + text);
    }
    file.fd = -1;  // the archive owns the descriptor now

    const zip_int64_t entries = zip.get_num_entries(s.archive, 0);
    uint64_t files = 0;
    zip_uint64_t index = 0;
    zip_stat_t chosen;
    zip.stat_init(&chosen);
    for (zip_int64_t i = 0; i < entries; ++i) {
        zip_stat_t entry;
        zip.stat_init(&entry);
        const auto at = static_cast<zip_uint64_t>(i);
        if (zip.stat_index(s.archive, at, 0, &entry) != 0) {
            fail(std::string("damaged zip archive: ") + zip.strerror(s.archive));
        }
        const std::string_view name = (entry.valid & ZIP_STAT_NAME) ? entry.name : "";
        if (!name.empty() && name.back() == '/') continue;  // a directory entry
        ++files;
        index = at;
        chosen = entry;
    }
    if (files != 1) {
        fail("zip archive holds " + std::to_string(files) + " files; expected exactly one");
    }
    s.entry_name = (chosen.valid & ZIP_STAT_NAME) ? chosen.name : "";
    s.entry_size = (chosen.valid & ZIP_STAT_SIZE) ? chosen.size : 0;
    constexpr zip_uint64_t deflated_known =
        ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    const bool raw_deflate = (chosen.valid & deflated_known) == deflated_known &&
                             chosen.comp_method == ZIP_CM_DEFLATE &&
                             chosen.encryption_method == ZIP_EM_NONE;
    s.entry = zip.fopen_index(s.archive, index, raw_deflate ? ZIP_FL_COMPRESSED : 0);
    if (raw_deflate && s.entry != nullptr) {
        s.inflater.emplace(detail::InflateFraming::raw);
        s.entry_crc = chosen.crc;
        input.allocate();
    }
    if (s.entry == nullptr) {
        fail("cannot read zip entry '" + s.entry_name + "': " + zip.strerror(s.archive));
    }
}

size_t DataReader::Impl::read_plain(char* dst, size_t capacity) {
    // The first read of a file fills fresh memory with as much of the file as fits.
    if (file_read == 0 && file_size > 0)
        prefault_for_write(dst, static_cast<size_t>(std::min<uint64_t>(capacity, file_size)));
    size_t out = 0;
    // A stream's first bytes, read to learn its format.
    if (input.size() > 0) {
        out = std::min(capacity, input.size());
        std::memcpy(dst, input.next(), out);
        input.consume(out);
        last_delivered = dst[out - 1];
        if (input.size() == 0 && input.eof) plain_done = true;
    }
    while (out < capacity && !plain_done) {
        size_t got = 0;
        if (file_read < end) {
            got = read_file(dst + out, capacity - out);
            // Before the end: the file shrank, or a stream ended.
            if (got == 0) plain_done = true;
        } else if (read_line_rest && last_delivered != '\n') {
            got = read_to_line_feed(dst + out, capacity - out);
        } else {
            plain_done = true;
        }
        out += got;
        if (got > 0) last_delivered = dst[out - 1];
    }
    delivered += out;
    return out;
}

size_t DataReader::Impl::read_gzip(detail::GzipDecoder& decoder, char* dst, size_t capacity) {
    size_t out = 0;
    while (out < capacity && !decoder.done()) {
        refill();
        const detail::GzipStep step =
            decoder.decode({input.next(), input.size()}, input.eof,
                           {dst + out, std::min(capacity - out, detail::max_step)});
        input.consume(step.consumed);
        out += step.produced;
    }
    return out;
}

// The compressed bytes for a decoder that reads them itself: first those read to learn the format.
size_t DataReader::Impl::read_input(unsigned char* dst, size_t n) {
    if (input.size() == 0) return read_file(dst, n);
    const size_t got = std::min(n, input.size());
    std::memcpy(dst, input.next(), got);
    input.consume(got);
    return got;
}

size_t DataReader::Impl::read_xz(detail::XzDecoder& s, char* dst, size_t capacity) {
    size_t out = 0;
    while (out < capacity && !s.finished()) {
        refill();
        const detail::XzStep step =
            s.step({input.next(), input.size()},
                   {dst + out, std::min(capacity - out, detail::xz_output_step)},
                   input.size() == 0 && input.eof);
        input.consume(step.consumed);
        out += step.produced;
        if (step.failure != nullptr) fail(step.failure);
    }
    return out;
}

size_t DataReader::Impl::read_zip(detail::ZipState& s, char* dst, size_t capacity) {
    if (s.inflater) return read_zip_deflated(s, dst, capacity);
    const detail::ZipLibrary& zip = s.zip;
    size_t out = 0;
    while (out < capacity && !s.done) {
        const zip_int64_t got =
            zip.fread(s.entry, dst + out, std::min(capacity - out, detail::max_step));
        if (got < 0) fail_zip_read(s);
        if (got == 0) {
            s.done = true;
            break;
        }
        out += static_cast<size_t>(got);
        s.produced += static_cast<uint64_t>(got);
    }
    return out;
}

void DataReader::Impl::fail_zip_read(const detail::ZipState& s) {
    const detail::ZipLibrary& zip = s.zip;
    zip_error_t* error = zip.file_get_error(s.entry);
    const int code = zip.error_code_zip(error);
    if (code == ZIP_ER_CRC) fail("damaged zip data (checksum mismatch)");
    if (code == ZIP_ER_MEMORY) throw std::bad_alloc();
    const std::string text = zip.error_strerror(error);
    if (code == ZIP_ER_READ || code == ZIP_ER_SEEK) fail("cannot read: " + text);
    fail("damaged zip data (" + text + ")");
}

size_t DataReader::Impl::read_zip_deflated(detail::ZipState& s, char* dst, size_t capacity) {
    size_t out = 0;
    while (out < capacity && !s.done) {
        if (input.size() == 0 && !input.eof) {
            const zip_int64_t got =
                s.zip.fread(s.entry, input.data.get(), detail::input_block_size);
            if (got < 0) fail_zip_read(s);
            input.begin = 0;
            input.end = static_cast<size_t>(got);
            input.eof = got == 0;
        }
        const detail::InflateStep step = s.inflater->step(
            {input.next(), input.size()}, {dst + out, std::min(capacity - out, detail::max_step)});
        input.consume(step.consumed);
        out += step.produced;
        s.produced += step.produced;
        switch (step.status) {
            case detail::InflateStatus::finished:
                if (s.inflater->crc() != s.entry_crc) fail("damaged zip data (checksum mismatch)");
                if (s.produced != s.entry_size) fail("damaged zip data (length mismatch)");
                s.done = true;
                break;
            case detail::InflateStatus::damaged:
            case detail::InflateStatus::check_failed:
                fail("damaged zip data (" + std::string(s.inflater->reason()) + ")");
            case detail::InflateStatus::running:
                if (step.consumed == 0 && step.produced == 0 && input.size() == 0 && input.eof)
                    fail("damaged zip data (truncated deflate data)");
                break;
        }
    }
    return out;
}

size_t DataReader::Impl::read_zstd(detail::ZstdState& s, char* dst, size_t capacity) {
    size_t out = 0;
    while (out < capacity && !s.done) {
        if (!s.in_frame) {
            if (!next_stream("zstd", s.frames, 4, detail::is_zstd_magic)) {
                s.done = true;
                break;
            }
            s.in_frame = true;
        }
        refill();
        const detail::ZstdStep step =
            s.decoder.step({input.next(), input.size()}, {dst + out, capacity - out});
        input.consume(step.consumed);
        out += step.produced;
        if (!step.failure.empty()) fail(step.failure);
        if (step.frame_ended) {
            s.in_frame = false;
            ++s.frames;
        } else if (step.consumed == 0 && step.produced == 0 && input.size() == 0 && input.eof) {
            fail("truncated zstd data");
        }
    }
    return out;
}

DataReader::DataReader(const std::string& path, std::optional<uint64_t> end)
    : impl_(std::make_unique<Impl>(path, ReadOptions{.end = end})) {}

DataReader::DataReader(const std::string& path, const ReadOptions& options)
    : impl_(std::make_unique<Impl>(path, options)) {}

DataReader::~DataReader() = default;
DataReader::DataReader(DataReader&&) noexcept = default;
DataReader& DataReader::operator=(DataReader&&) noexcept = default;

size_t DataReader::read(char* dst, size_t capacity) {
    Impl& im = *impl_;
    if (capacity == 0) return 0;
    return std::visit(detail::Overloaded{
                          [&](detail::PlainState&) { return im.read_plain(dst, capacity); },
                          [&](detail::GzipDecoder& d) { return im.read_gzip(d, dst, capacity); },
                          [&](detail::Bzip2Decoder& d) { return d.read(dst, capacity); },
                          [&](detail::XzDecoder& s) { return im.read_xz(s, dst, capacity); },
                          [&](detail::ZipState& s) { return im.read_zip(s, dst, capacity); },
                          [&](detail::ZstdState& s) { return im.read_zstd(s, dst, capacity); },
                          [&](detail::GzipParallelDecoder& d) { return d.read(dst, capacity); },
                      },
                      im.state);
}

uint64_t DataReader::consumed() const {
    const Impl& im = *impl_;
    if (const auto* bzip2 = std::get_if<detail::Bzip2Decoder>(&im.state)) return bzip2->consumed();
    if (const auto* gzip = std::get_if<detail::GzipParallelDecoder>(&im.state))
        return gzip->consumed();
    // Not the bytes read ahead: the decoder has yet to see them.
    const uint64_t taken = im.reads_ahead() ? im.ahead.taken() : im.file_read.load();
    // The threads of the xz decoder read ahead of the output by several blocks.
    if (const auto* xz = std::get_if<detail::XzDecoder>(&im.state); xz && !xz->finished())
        return std::min(taken, xz->input_behind_output());
    const auto* zip = std::get_if<detail::ZipState>(&im.state);
    if (zip == nullptr) return taken;
    // libzip reads the archive itself, so the share of the entry already delivered stands in.
    if (zip->done) return im.file_size;
    if (zip->entry_size == 0) return 0;
    const long double share =
        static_cast<long double>(zip->produced) / static_cast<long double>(zip->entry_size);
    return std::min(im.file_size, static_cast<uint64_t>(share * im.file_size));
}

void DataReader::help() {
    if (auto* bzip2 = std::get_if<detail::Bzip2Decoder>(&impl_->state)) {
        bzip2->help();
    } else if (auto* gzip = std::get_if<detail::GzipParallelDecoder>(&impl_->state)) {
        gzip->help();
    } else if (impl_->reads_ahead()) {
        impl_->ahead.run();
    }
}

void DataReader::stop_helping() {
    if (auto* bzip2 = std::get_if<detail::Bzip2Decoder>(&impl_->state)) bzip2->stop_helping();
    if (auto* gzip = std::get_if<detail::GzipParallelDecoder>(&impl_->state)) gzip->stop_helping();
    impl_->ahead.stop();
}

unsigned DataReader::helpers_wanted(unsigned parse_threads) const {
    if (std::holds_alternative<detail::Bzip2Decoder>(impl_->state)) return parse_threads;
    if (std::holds_alternative<detail::GzipParallelDecoder>(impl_->state))
        return impl_->gzip_helpers;
    return impl_->reads_ahead() ? 1 : 0;
}

uint64_t DataReader::total() const {
    return impl_->file_size;
}

uint64_t DataReader::data_size() const {
    return std::holds_alternative<detail::PlainState>(impl_->state) ? impl_->file_size : 0;
}

uint64_t DataReader::end() const {
    const Impl& im = *impl_;
    if (std::holds_alternative<detail::PlainState>(im.state)) return im.delivered;
    if (std::holds_alternative<detail::ZipState>(im.state) ||
        std::holds_alternative<detail::GzipParallelDecoder>(im.state))
        return im.file_size;
    return im.file_read;
}

}  // namespace ks
