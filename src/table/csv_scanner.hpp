// Splits the bytes of the data file into records of fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ks::detail {

/// What the scanner found at the front of the buffer.
enum class ScanStatus {
    record,     // one record; its fields are in `fields`
    blank,      // an empty line or one of only blanks and tabs
    need_more,  // the record continues past the bytes available
    end,        // no bytes left and the data has ended
};

struct ScanResult {
    ScanStatus status;
    size_t consumed = 0;       // bytes of the buffer the record or blank line took
    uint64_t line_feeds = 0;   // line feeds inside the record's quoted fields
};

/// Scans one record at `data`. Fields are views into `data`; quoted fields are unquoted in place
/// (a doubled quote becomes one), which is why the buffer is mutable. Records end at a line feed
/// outside quotes; a carriage return before it belongs to the line end. A quote starts a quoted
/// field only at the start of a field; elsewhere it is an ordinary character. With `at_end` the
/// data ends at `size`; a quoted field still open there is reported as `open_quote`.
ScanResult scan_record(char* data, size_t size, bool at_end, std::vector<std::string_view>& fields,
                       bool& open_quote);

}  // namespace ks::detail
