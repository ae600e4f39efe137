// Parsing the records of a block into column pieces.
#include "load/parse_block.hpp"

#include <algorithm>
#include <string>

#include "error.hpp"
#include "load/record_scanner.hpp"

namespace ks::detail {

namespace {

/// Gives the record that just ended as the line of the cells that were not numbers in it.
void place_non_numbers(BlockResult& out, uint64_t line_feeds) {
    for (NonNumberNote* note : out.non_numbers_waiting)
        note->place(line_feeds);
    out.non_numbers_waiting.clear();
}

}  // namespace

void parse_records(const char* data, size_t size, size_t begin, bool at_end,
                   uint64_t line_feeds_before, const Layout& layout, size_t rows_at_most,
                   BlockResult& out) {
    const size_t width = layout.width;
    // Blank lines and short padded lines make the bound loose, hence the cap in cells.
    constexpr size_t reserved_cells = size_t{1} << 20;
    const size_t rows = std::min(rows_at_most, reserved_cells / std::max<size_t>(width, 1));
    out.pieces.resize(width);
    out.non_numbers_waiting.clear();
    for (size_t i = 0; i < width; ++i) {
        out.pieces[i].reset(layout.text_columns[i], layout.keep[i],
                            layout.compared[i] ? &*layout.compared[i] : nullptr, {data, size},
                            rows);
        out.pieces[i].report_non_numbers_to(&out.non_numbers_waiting);
        // A sink reads the columns it keeps, and no table is made of the others.
        if (layout.sink && layout.keep[i] != Keep::values) out.pieces[i].ignore();
    }
    out.rows = 0;
    out.skipped.clear();
    out.open = false;
    ColumnPiece* const pieces = out.pieces.data();
    RecordScanner scanner(data, size, begin, at_end, width);
    for (;;) {
        const RecordScanner::Status status = scanner.next();
        if (status == RecordScanner::Status::blank) continue;
        if (status == RecordScanner::Status::end) break;
        if (status == RecordScanner::Status::unfinished) {
            out.open = true;
            out.open_at = scanner.record_begin();
            out.open_line_feeds = line_feeds_before + scanner.line_feeds_before_record();
            break;
        }
        const size_t n = scanner.field_count();
        if (n > width) {
            out.skipped.push_back({line_feeds_before + scanner.line_feeds_before_record(), n});
            continue;
        }
        const std::string_view* fields = scanner.fields();
        for (size_t i = 0; i < n; ++i)
            pieces[i].add(fields[i]);
        for (size_t i = n; i < width; ++i)
            pieces[i].add_missing();
        if (!out.non_numbers_waiting.empty()) [[unlikely]]
            place_non_numbers(out, line_feeds_before + scanner.line_feeds_before_record());
        ++out.rows;
    }
}

void parse_block(Block& block, const Layout& layout) {
    block.result.utf8 = check_utf8(block.bytes.data(), block.size);
    // Every record but the last ends with a line feed, and the check has counted them.
    parse_records(block.bytes.data(), block.size, block.parse_from, block.last,
                  block.line_feeds_before_parse, layout, block.result.utf8.line_feeds + 1,
                  block.result);
    if (layout.sink) layout.sink->parsed(block.sequence, block.result);
}

void throw_open_quote(std::string_view source_name, uint64_t line_feeds_before) {
    throw DataFileError(std::string(source_name) + ": line " +
                        std::to_string(line_feeds_before + 1) +
                        ": a quoted field opened on this line is never closed");
}

}  // namespace ks::detail
