// Streaming UTF-8 check with the position of the first bad byte.
#include "table/utf8_validator.hpp"

#include <algorithm>
#include <cstring>

#include "io/data_file_error.hpp"

namespace ks::detail {

// The pending count and the allowed range outlive the call, so a sequence may be split between
// blocks: 0xe2 0x82 at the end of one leaves `pending_` at 1, and 0xac at the start of the next
// completes it.
void Utf8Validator::feed(const char* data, size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    while (i < size) {
        if (pending_ == 0) {
            // Plain ASCII runs are the common case: skip them eight bytes at a time.
            while (i + 8 <= size) {
                uint64_t word;
                std::memcpy(&word, bytes + i, 8);
                // A set top bit in any of the eight bytes means a non-ASCII byte is near.
                if (word & 0x8080808080808080ull) break;
                i += 8;
            }
            if (i >= size) break;
            const unsigned char b = bytes[i];
            if (b < 0x80) {
                ++i;
                continue;
            }
            // The range for the next byte. The lead byte can narrow it for the second byte only:
            // after 0xed, 0xa0 is refused because `high_` is 0x9f.
            low_ = 0x80;
            high_ = 0xbf;
            if (b >= 0xc2 && b <= 0xdf) {
                pending_ = 1;
            } else if (b >= 0xe0 && b <= 0xef) {
                pending_ = 2;
                if (b == 0xe0) low_ = 0xa0;   // no overlong forms
                if (b == 0xed) high_ = 0x9f;  // no surrogates
            } else if (b >= 0xf0 && b <= 0xf4) {
                pending_ = 3;
                if (b == 0xf0) low_ = 0x90;
                if (b == 0xf4) high_ = 0x8f;  // nothing above U+10FFFF
            } else {
                fail(data, i, b);
            }
            ++i;
            continue;
        }
        const unsigned char b = bytes[i];
        if (b < low_ || b > high_) fail(data, i, b);
        low_ = 0x80;
        high_ = 0xbf;
        --pending_;
        ++i;
    }
    // The totals move only after the whole block has passed, because fail() adds the position
    // within the block to them.
    offset_ += size;
    lines_ += static_cast<uint64_t>(std::count(data, data + size, '\n'));
}

// Call after the last feed(), which cannot tell a cut sequence from one that continues in the next
// block.
void Utf8Validator::finish() const {
    if (pending_ != 0)
        throw DataFileError(source_name_ + ": the data ends inside a UTF-8 sequence (line " +
                            std::to_string(lines_ + 1) + ", byte " + std::to_string(offset_) +
                            "); the file is not UTF-8 text or was cut short");
}

// Always throws, so feed() never goes on past a bad byte. Lines and bytes count from 1: with
// `offset_` 100 and `at` 4 the message says byte 105.
void Utf8Validator::fail(const char* data, size_t at, unsigned char byte) const {
    static constexpr char hex[] = "0123456789abcdef";
    const uint64_t line = lines_ + 1 + static_cast<uint64_t>(std::count(data, data + at, '\n'));
    std::string shown = "0x";
    shown += hex[byte >> 4];
    shown += hex[byte & 0xf];
    throw DataFileError(source_name_ + ": line " + std::to_string(line) + ", byte " +
                        std::to_string(offset_ + at + 1) + ": " + shown +
                        " is not valid UTF-8; the data file must be UTF-8 text");
}

}  // namespace ks::detail
