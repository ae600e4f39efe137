// Splits the bytes of the data file into records of fields.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ks::detail {

/// Bytes that must be readable past the end of the data handed to RecordScanner: it looks at
/// sixteen bytes at a time.
constexpr size_t scan_padding = 16;

/// The bytes whose commas, line feeds and quotes the scanner finds at once.
constexpr size_t window = 64;

/// Reads the records of a stretch of the data file, one at a time, without changing the bytes.
///
/// A record ends at a line feed outside quotes; a carriage return before it belongs to the line
/// end. A quote starts a quoted field only at the start of a field (a doubled quote inside stands
/// for one quote); elsewhere it is an ordinary character. A line of only blanks and tabs without
/// quotes is blank. Lines without quotes, the common case, are split on a fast path; records
/// with quotes go through a state machine and are unquoted into a buffer of the scanner's own.
class RecordScanner {
  public:
    enum class Status {
        record,      // a record; see fields() and field_count()
        blank,       // a blank line
        unfinished,  // a quoted field is still open where the bytes end; nothing was consumed
        end,         // no bytes left
    };

    /// Scans `data[begin, size)`; `data` must be readable up to `size + scan_padding`. With
    /// `at_end` the data ends at `size`, so a last line without a line feed is a record;
    /// otherwise records must end with a line feed. At most `max_fields` fields are kept per
    /// record; field_count() still counts them all.
    RecordScanner(const char* data, size_t size, size_t begin, bool at_end,
                  size_t max_fields = SIZE_MAX);

    Status next();

    /// The kept fields of the last record; views into the data or into the scanner's buffer,
    /// valid until the next call of next().
    const std::string_view* fields() const { return fields_.data(); }
    size_t kept_fields() const { return std::min(count_, max_fields_); }
    size_t field_count() const { return count_; }
    /// Where the last record (or the unfinished one) starts, and the line feeds before it.
    size_t record_begin() const { return record_begin_; }
    uint64_t line_feeds_before_record() const { return record_lines_; }
    /// Where scanning goes on, and the line feeds before that point.
    size_t position() const { return pos_; }
    uint64_t line_feeds() const { return lines_; }

  private:
    void add_field(const char* begin, const char* end) {
        if (count_ < slots_)
            slot_data_[count_] = std::string_view(begin, static_cast<size_t>(end - begin));
        else if (count_ < max_fields_)
            add_slot(std::string_view(begin, static_cast<size_t>(end - begin)));
        ++count_;
    }
    void add_slot(std::string_view field);
    void restart_mask(size_t at);
    Status quoted_record();
    // Where the next unquoted copy of the current record goes.
    char* copy_room();
    bool is_blank_record() const;

    const char* data_;
    size_t size_;
    bool at_end_;
    size_t max_fields_;
    size_t pos_;
    uint64_t lines_ = 0;
    size_t record_begin_ = 0;
    uint64_t record_lines_ = 0;
    // Positions of commas, line feeds and quotes not yet taken in the window of bytes at
    // `chunk_`, one bit each.
    size_t chunk_ = 0;
    uint64_t mask_ = 0;
    std::vector<std::string_view> fields_;
    std::string_view* slot_data_ = nullptr;  // fields_.data(), and its size
    size_t slots_ = 0;
    size_t count_ = 0;
    std::string unquoted_;
    // Quoted fields of the current record whose doubled quotes were undone, one after another.
    std::unique_ptr<char[]> copies_;
    size_t copy_capacity_ = 0;
    size_t copy_used_ = 0;
};

/// Whether bytes that go on from inside a quoted field leave its record unfinished: no line feed
/// among them ends the record. A record cut at a line feed inside quotes goes on so.
bool continues_quoted_record(const char* data, size_t size);

}  // namespace ks::detail
