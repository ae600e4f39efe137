// The record scanner: a fast path for lines without quotes, a state machine for the others.
#include "load/record_scanner.hpp"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ks::detail {

namespace {

// One bit per byte of data[0, 16) that is a comma, a line feed or a quote.
[[gnu::always_inline]] inline uint32_t special_bits(const char* data) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
        _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
    return static_cast<uint32_t>(_mm_movemask_epi8(hits));
#else
    uint32_t bits = 0;
    for (unsigned i = 0; i < 16; ++i)
        if (data[i] == ',' || data[i] == '\n' || data[i] == '"') bits |= 1u << i;
    return bits;
#endif
}

// The same for the `available` bytes at `data` (the window is 64 bytes; the data is padded by
// 16 readable bytes past its end, so only whole 16-byte loads that start inside it are made).
[[gnu::always_inline]] inline uint64_t window_bits(const char* data, size_t available) {
    if (available >= window)
        return uint64_t{special_bits(data)} | uint64_t{special_bits(data + 16)} << 16 |
               uint64_t{special_bits(data + 32)} << 32 | uint64_t{special_bits(data + 48)} << 48;
    uint64_t bits = 0;
    for (size_t at = 0; at < available; at += 16)
        bits |= uint64_t{special_bits(data + at)} << at;
    return bits & ((uint64_t{1} << available) - 1);
}

// States of a record with quotes. `after_quote` is the quote that either closes a quoted field
// or, doubled, stands for one quote inside it.
enum class State { field_start, unquoted, quoted, after_quote };

// Follows the record from `state` over [p, limit): returns the line feed that ends it, or
// `limit`. Line feeds inside quotes are counted in `quoted_feeds`.
const char* find_record_end(const char* p, const char* limit, State& state,
                            uint64_t& quoted_feeds) {
    for (; p < limit; ++p) {
        const char c = *p;
        if (state == State::quoted) {
            if (c == '"')
                state = State::after_quote;
            else if (c == '\n')
                ++quoted_feeds;
            continue;
        }
        if (c == '\n') return p;
        if (c == '"')
            state = state == State::field_start || state == State::after_quote ? State::quoted
                                                                               : State::unquoted;
        else
            state = c == ',' ? State::field_start : State::unquoted;
    }
    return p;
}

// The position of the next comma, line feed or quote, or `size`: the lowest bit of `mask`, the
// window at `chunk`, else the first bit of the windows after it.
[[gnu::always_inline]] inline size_t next_special(const char* data, size_t size, size_t& chunk,
                                                  uint64_t& mask) {
    while (mask == 0) {
        chunk += window;
        if (chunk >= size) return size;
        mask = window_bits(data + chunk, size - chunk);
    }
    const size_t at = chunk + static_cast<size_t>(std::countr_zero(mask));
    mask &= mask - 1;
    return at;
}

}  // namespace

bool continues_quoted_record(const char* data, size_t size) {
    State state = State::quoted;
    uint64_t quoted_feeds = 0;
    return find_record_end(data, data + size, state, quoted_feeds) == data + size;
}

RecordScanner::RecordScanner(const char* data, size_t size, size_t begin, bool at_end,
                             size_t max_fields)
    : data_(data),
      size_(size),
      at_end_(at_end),
      max_fields_(max_fields > 0 ? max_fields : 1),
      pos_(begin) {
    restart_mask(begin);
}

void RecordScanner::add_slot(std::string_view field) {
    fields_.resize(std::max<size_t>(2 * fields_.size(), 16));
    slot_data_ = fields_.data();
    slots_ = fields_.size();
    slot_data_[count_] = field;
}

void RecordScanner::restart_mask(size_t at) {
    chunk_ = at;
    mask_ = at < size_ ? window_bits(data_ + at, size_ - at) : 0;
}

bool RecordScanner::is_blank_record() const {
    if (count_ != 1 || slots_ == 0) return false;
    for (const char c : fields_[0])
        if (c != ' ' && c != '\t') return false;
    return true;
}

char* RecordScanner::copy_room() {
    // Room for the whole rest of the record, so that the fields copied before stay in place.
    if (copy_used_ == 0 && copy_capacity_ < size_ - record_begin_ + scan_padding) {
        copy_capacity_ = size_ - record_begin_ + scan_padding;
        copies_ = std::make_unique_for_overwrite<char[]>(copy_capacity_);
    }
    return copies_.get() + copy_used_;
}

RecordScanner::Status RecordScanner::next() {
    count_ = 0;
    copy_used_ = 0;
    record_begin_ = pos_;
    record_lines_ = lines_;
    if (pos_ >= size_) return Status::end;
    // The record is followed in locals: the compiler must assume that storing a field could
    // change any member of the scanner, and would reload them all after each one.
    const char* const data = data_;
    const size_t size = size_;
    size_t chunk = chunk_;
    uint64_t mask = mask_;
    size_t count = 0;
    std::string_view* slots = slot_data_;
    size_t slot_count = slots_;
    const auto special = [&] { return next_special(data, size, chunk, mask); };
    const auto add = [&](const char* begin, const char* end) {
        const std::string_view f(begin, static_cast<size_t>(end - begin));
        if (count < slot_count) {
            slots[count] = f;
        } else if (count < max_fields_) {
            count_ = count;
            add_slot(f);
            slots = slot_data_;
            slot_count = slots_;
        }
        ++count;
    };
    const auto finish = [&](size_t next_record, bool may_be_blank) {
        chunk_ = chunk;
        mask_ = mask;
        count_ = count;
        pos_ = next_record;
        return may_be_blank && is_blank_record() ? Status::blank : Status::record;
    };
    bool quoted = false;  // a record with a quoted field is never blank
    const char* field = data + pos_;
    for (;;) {
        const size_t at = special();
        if (at == size) {
            // The bytes end inside this line.
            if (!at_end_) return Status::unfinished;
            const char* end = data + size;
            if (end > field && end[-1] == '\r') --end;
            add(field, end);
            return finish(size, !quoted);
        }
        const char c = data[at];
        if (c == ',') {
            add(field, data + at);
            field = data + at + 1;
        } else if (c == '\n') {
            const char* end = data + at;
            if (end > field && end[-1] == '\r') --end;
            add(field, end);
            ++lines_;
            return finish(at + 1, !quoted);
        } else if (data + at == field) {
            // A quoted field. The common forms, closed right before a comma or the line end and
            // holding no line feed, are read here: a view into the data, or into a copy once a
            // doubled quote had to become one. Others take the long way.
            const char* content = data + at + 1;
            char* copy = nullptr;  // the field's unquoted text so far, once a quote was doubled
            size_t copied = 0;
            size_t close = 0;
            for (;;) {
                close = special();
                while (close < size && data[close] == ',')
                    close = special();
                if (close + 2 >= size || data[close] != '"') return quoted_record();
                if (data[close + 1] != '"') break;
                if (!copy) copy = copy_room();
                const size_t n = static_cast<size_t>(data + close + 1 - content);
                std::memcpy(copy + copied, content, n);
                copied += n;
                content = data + close + 2;
                special();  // the second quote of the pair
            }
            const char after = data[close + 1];
            const bool crlf = after == '\r' && data[close + 2] == '\n';
            if (after != ',' && after != '\n' && !crlf) return quoted_record();
            if (copy) {
                const size_t n = static_cast<size_t>(data + close - content);
                std::memcpy(copy + copied, content, n);
                copied += n;
                copy_used_ += copied;
                add(copy, copy + copied);
            } else {
                add(content, data + close);
            }
            quoted = true;
            const size_t stop = special();  // the comma or line feed after the quote
            if (data[stop] == ',') {
                field = data + stop + 1;
                continue;
            }
            ++lines_;
            return finish(stop + 1, false);
        }
        // A quote inside an unquoted field is an ordinary character.
    }
}

RecordScanner::Status RecordScanner::quoted_record() {
    count_ = 0;
    // First find where the record ends, so that the buffer can be sized once and the views
    // into it stay valid.
    const char* const begin = data_ + record_begin_;
    const char* const limit = data_ + size_;
    uint64_t quoted_feeds = 0;
    State state = State::field_start;
    const char* const p = find_record_end(begin, limit, state, quoted_feeds);
    if (p == limit && (!at_end_ || state == State::quoted)) return Status::unfinished;
    const char* end = p;
    if (end > begin && end[-1] == '\r') --end;

    // Padded as the data is, so that fields are read a word at a time here too.
    unquoted_.resize(static_cast<size_t>(end - begin) + scan_padding);
    char* const out_begin = unquoted_.data();
    char* out = out_begin;
    const char* field = out;
    state = State::field_start;
    for (const char* q = begin; q < end; ++q) {
        const char c = *q;
        switch (state) {
            case State::field_start:
                if (c == '"') {
                    state = State::quoted;
                    break;
                }
                [[fallthrough]];
            case State::unquoted:
                if (c == ',') {
                    add_field(field, out);
                    field = out;
                    state = State::field_start;
                } else {
                    *out++ = c;
                    state = State::unquoted;
                }
                break;
            case State::quoted:
                if (c == '"')
                    state = State::after_quote;
                else
                    *out++ = c;
                break;
            case State::after_quote:
                if (c == '"') {
                    *out++ = '"';
                    state = State::quoted;
                } else if (c == ',') {
                    add_field(field, out);
                    field = out;
                    state = State::field_start;
                } else {
                    *out++ = c;
                    state = State::unquoted;
                }
                break;
        }
    }
    add_field(field, out);
    lines_ += quoted_feeds;
    if (p < limit) {
        ++lines_;
        pos_ = static_cast<size_t>(p - data_) + 1;
    } else {
        pos_ = size_;
    }
    restart_mask(pos_);
    return Status::record;
}

}  // namespace ks::detail
