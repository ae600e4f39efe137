// Cutting the data into blocks that end after a line feed.
#include "load/block_reader.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "load/record_scanner.hpp"

namespace ks::detail {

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
    // The carried bytes hold no line feed: they are what followed the last one.
    read_until_cut(b, carried, target, carried);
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

void BlockReader::read_until_cut(Block& b, size_t filled, size_t target, size_t search_from) {
    size_t cut = 0;  // one past the last line feed found, 0 while none
    for (;;) {
        // Up to the target, then a block more at a time while no line feed comes.
        const size_t want = filled < target ? target - filled : block_size_;
        if (b.bytes.capacity() < filled + want + scan_padding)
            b.bytes.reserve(std::max(filled + want, 2 * b.bytes.capacity()) + scan_padding, filled);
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

}  // namespace ks::detail
