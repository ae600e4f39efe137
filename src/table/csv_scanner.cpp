// The record scanner: a fast path for lines without quotes, a state machine for the others.
#include "table/csv_scanner.hpp"

#include <cstring>

namespace ks::detail {

namespace {

// Cuts one record at a time from the front of a buffer, while the caller supplies more bytes and
// moves on by the consumed count. A line without quotes is split straight at its commas. One with
// a quote is first walked to its true end, which may lie several line feeds on, and then split by
// a second walk that removes the quotes. Both walks must follow the same state changes, or they
// would disagree on where fields end. Nothing is overwritten before the record is complete, so
// after need_more the same bytes can be scanned again.
bool is_blank_line(const char* p, const char* end) {
    if (end > p && end[-1] == '\r') --end;
    for (; p < end; ++p)
        if (*p != ' ' && *p != '\t') return false;
    return true;
}

// Gives one field more than there are commas: "a,,b," yields "a", an empty field, "b" and another
// empty field.
void split_plain(char* p, char* end, std::vector<std::string_view>& fields) {
    for (;;) {
        char* comma = static_cast<char*>(std::memchr(p, ',', static_cast<size_t>(end - p)));
        if (!comma) {
            fields.emplace_back(p, static_cast<size_t>(end - p));
            return;
        }
        fields.emplace_back(p, static_cast<size_t>(comma - p));
        p = comma + 1;
    }
}

// States of a record with quotes. `after_quote` is the quote that either closes a quoted field
// or, doubled, stands for one quote inside it.
enum class State { field_start, unquoted, quoted, after_quote };

// Finds the line feed that ends the record, or returns nullptr when the bytes end first.
const char* find_record_end(const char* p, const char* end, uint64_t& line_feeds,
                            bool& still_quoted) {
    State state = State::field_start;
    line_feeds = 0;
    for (; p < end; ++p) {
        const char c = *p;
        switch (state) {
            case State::field_start:
                if (c == '"') {
                    state = State::quoted;
                    break;
                }
                // A field that does not open with a quote is handled as unquoted from its first
                // character, so a comma or line feed here ends an empty field.
                [[fallthrough]];
            case State::unquoted:
                if (c == '\n') return p;
                state = c == ',' ? State::field_start : State::unquoted;
                break;
            case State::quoted:
                if (c == '"') state = State::after_quote;
                else if (c == '\n') ++line_feeds;
                break;
            case State::after_quote:
                if (c == '"') {
                    state = State::quoted;
                } else if (c == '\n') {
                    return p;
                } else {
                    // Other characters after a closing quote carry the field on as unquoted, where
                    // a further quote has no special meaning.
                    state = c == ',' ? State::field_start : State::unquoted;
                }
                break;
        }
    }
    // A quote as the very last byte leaves after_quote, which counts as closed when the data ends
    // there.
    still_quoted = state == State::quoted;
    return nullptr;
}

// Splits a complete record, removing quotes in place.
void split_quoted(char* p, char* end, std::vector<std::string_view>& fields) {
    State state = State::field_start;
    // At most one byte is written for each byte read, so out never passes p and unread bytes stay
    // intact. The fields end up packed together: "a""b",c becomes a"bc, with views on the first
    // three bytes and on the last one.
    char* out = p;
    char* field = p;
    for (; p < end; ++p) {
        const char c = *p;
        switch (state) {
            case State::field_start:
                if (c == '"') {
                    state = State::quoted;
                    break;
                }
                [[fallthrough]];
            case State::unquoted:
                if (c == ',') {
                    fields.emplace_back(field, static_cast<size_t>(out - field));
                    field = out;
                    state = State::field_start;
                } else {
                    *out++ = c;
                    state = State::unquoted;
                }
                break;
            case State::quoted:
                if (c == '"') state = State::after_quote;
                else *out++ = c;
                break;
            case State::after_quote:
                if (c == '"') {
                    *out++ = '"';
                    state = State::quoted;
                } else if (c == ',') {
                    fields.emplace_back(field, static_cast<size_t>(out - field));
                    field = out;
                    state = State::field_start;
                } else {
                    *out++ = c;
                    state = State::unquoted;
                }
                break;
        }
    }
    // No comma follows the last field, so it is added here; after a trailing comma it is empty.
    fields.emplace_back(field, static_cast<size_t>(out - field));
}

}  // namespace

ScanResult scan_record(char* data, size_t size, bool at_end, std::vector<std::string_view>& fields,
                       bool& open_quote) {
    fields.clear();
    open_quote = false;
    if (size == 0) return {at_end ? ScanStatus::end : ScanStatus::need_more};
    char* const end = data + size;
    char* line_end = static_cast<char*>(std::memchr(data, '\n', size));
    // Without a line feed the record cannot be known to be complete, unless the data ends here.
    if (!line_end) {
        if (!at_end) return {ScanStatus::need_more};
        line_end = end;
    }
    uint64_t line_feeds = 0;
    // Looking as far as the first line feed is enough: with no quote before it, the record ends
    // there, and later quotes belong to later records.
    const bool has_quote = std::memchr(data, '"', static_cast<size_t>(line_end - data)) != nullptr;
    if (has_quote) {
        bool still_quoted = false;
        const char* record_end = find_record_end(data, end, line_feeds, still_quoted);
        if (!record_end) {
            if (!at_end) return {ScanStatus::need_more};
            if (still_quoted) {
                // The status is end rather than record, so the caller must check open_quote to
                // tell a broken record from a normal end.
                open_quote = true;
                return {ScanStatus::end};
            }
            record_end = end;
        }
        line_end = const_cast<char*>(record_end);
    } else if (is_blank_line(data, line_end)) {
        // Only lines without quotes can be blank: a line holding just "" is a record with one
        // empty field.
        return {ScanStatus::blank, static_cast<size_t>(line_end - data) + (line_end < end)};
    }
    // The line feed is counted if there is one: "a,b\r\n" takes 5 bytes, of which the first 3 are
    // split into fields. On a last line without a line feed, line_end equals end and nothing is
    // added.
    const size_t consumed = static_cast<size_t>(line_end - data) + (line_end < end);
    char* content_end = line_end;
    if (content_end > data && content_end[-1] == '\r') --content_end;
    if (has_quote) split_quoted(data, content_end, fields);
    else split_plain(data, content_end, fields);
    return {ScanStatus::record, consumed, line_feeds};
}

}  // namespace ks::detail
