// Cutting the data into blocks that end after a line feed.
#include "load/block_reader.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "error.hpp"
#include "load/record_scanner.hpp"

namespace ks::detail {

namespace {

std::string size_text(size_t bytes) {
    if (bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes % (size_t{1} << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

void BlockReader::fill(Block& b) {
    b.offset = offset_;
    b.last = false;
    b.parse_from = 0;
    b.line_feeds_before_parse = 0;
    b.read_failure = nullptr;
    const size_t carried = carry_.size();
    const size_t target = first_target_ > 0 ? std::exchange(first_target_, 0) : block_size_;
    b.bytes.reserve(std::max(carried, target) + scan_padding, 0);
    if (carried > 0) std::memcpy(b.bytes.data(), carry_.data(), carried);
    carry_.clear();
    // The carried bytes hold no line feed: they are the start of the line that followed the last.
    read_until_cut(b, carried, target, 0);
}

void BlockReader::extend(Block& b) {
    const size_t kept = b.size;
    const size_t carried = carry_.size();
    b.bytes.reserve(kept + carried + scan_padding, kept);
    if (carried > 0) std::memcpy(b.bytes.data() + kept, carry_.data(), carried);
    carry_.clear();
    offset_ = b.offset;
    read_until_cut(b, kept + carried, std::max(2 * (kept + carried), block_size_), kept);
}

// Bytes [line_start, filled) are the start of a line: they hold no line feed.
void BlockReader::read_until_cut(Block& b, size_t filled, size_t target, size_t line_start) {
    size_t search_from = filled;
    size_t cut = 0;         // one past the last line feed found, 0 while none
    bool line_open = true;  // no line feed after line_start yet
    // While the line is open no more of it is read than the limit and the byte that breaks it.
    const size_t line_most = line_start + max_line_ + 1;
    for (;;) {
        // Up to the target, then a block more at a time while no line feed comes.
        size_t want = filled < target ? target - filled : block_size_;
        if (line_open) want = std::min(want, line_most - filled);
        if (b.bytes.capacity() < filled + want + scan_padding) {
            size_t grown = std::max(filled + want, 2 * b.bytes.capacity());
            // Straight to the most the line may take, rather than one more doubling and copy.
            if (line_open && 2 * grown > line_most) grown = line_most;
            b.bytes.reserve(grown + scan_padding, filled);
        }
        size_t n = 0;
        try {
            n = read_(b.bytes.data() + filled, want);
        } catch (...) {
            b.read_failure = std::current_exception();
            b.size = filled;
            return;
        }
        if (n == 0) {
            b.size = filled;
            b.last = true;
            offset_ = b.offset + filled;
            std::memset(b.bytes.data() + filled, 0, scan_padding);
            return;
        }
        if (line_open) {
            line_open = std::memchr(b.bytes.data() + filled, '\n', n) == nullptr;
            if (line_open && filled + n == line_most) {
                b.read_failure = std::make_exception_ptr(LineTooLong{max_line_});
                b.size = line_start;
                return;
            }
        }
        filled += n;
        if (filled < target) continue;
        const void* lf = memrchr(b.bytes.data() + search_from, '\n', filled - search_from);
        if (lf) cut = static_cast<size_t>(static_cast<const char*>(lf) - b.bytes.data()) + 1;
        search_from = filled;
        if (cut > 0) break;
    }
    b.size = cut;
    carry_.assign(b.bytes.data() + cut, b.bytes.data() + filled);
    offset_ = b.offset + cut;
    std::memset(b.bytes.data() + cut, 0, scan_padding);
}

void rethrow_read_failure(std::string_view source_name, const Block& b, uint64_t line_feeds) {
    try {
        std::rethrow_exception(b.read_failure);
    } catch (const LineTooLong& failure) {
        throw DataFileError(std::string(source_name) + ": line " + std::to_string(line_feeds + 1) +
                            " is longer than " + size_text(failure.limit));
    }
}

}  // namespace ks::detail
