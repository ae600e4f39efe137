// Joining parsed blocks in file order, parsing again a block that begins inside a quoted field.
#include "load/table_assembler.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "error.hpp"
#include "load/block_reader.hpp"
#include "load/parse_block.hpp"
#include "load/record_scanner.hpp"
#include "load/require_utf8.hpp"

namespace ks::detail {

TableAssembler::TableAssembler(std::string_view source_name, const Layout& layout)
    : source_name_(source_name),
      layout_(layout),
      first_non_numbers_(layout.width),
      non_number_counts_(layout.width, 0) {
    columns_.reserve(layout.width);
    for (size_t i = 0; i < layout.width; ++i) {
        const std::optional<Value>& option = layout.compared[i];
        columns_.emplace_back(layout.keep[i],
                              option ? std::optional(HeldValue::of(*option)) : std::nullopt);
    }
}

void TableAssembler::carry(const Block& b) {
    const size_t at = carry_size_;
    carry_size_ += b.size;
    // A stray quote would otherwise carry the rest of the file, however large, into memory.
    if (carry_size_ > max_line_bytes)
        throw DataFileError(source_name_ + ": line " + std::to_string(carry_line_feeds_ + 1) +
                            ": the record that starts on this line is longer than " +
                            std::to_string(max_line_bytes >> 20) +
                            " MiB (is a quoted field opened on it never closed?)");
    // Grows geometrically, so that a record carried over many blocks is copied a bounded number
    // of times.
    if (carry_.size() < carry_size_ + scan_padding) carry_.resize(carry_size_ + scan_padding);
    std::memcpy(carry_.data() + at, b.bytes.data(), b.size);
}

void TableAssembler::add(Block& b) {
    require_utf8(source_name_, b.result.utf8, {b.bytes.data(), b.size}, b.offset, line_feeds_,
                 b.last);

    if (in_record_ && !b.last && continues_quoted_record(b.bytes.data(), b.size)) {
        // The open quoted field runs through the whole block (a stray quote runs to the end of
        // the file): the record is parsed once it ends, not again with every block, which would
        // take time growing with the square of its length.
        carry(b);
        line_feeds_ += b.result.utf8.line_feeds;
        if (layout_.sink) layout_.sink->joined(b.sequence, nullptr, false);
        return;
    }
    BlockResult* result = &b.result;
    const char* data = b.bytes.data();
    uint64_t origin = line_feeds_;
    if (in_record_) {
        // The block goes on with a record of the block before: parse again from its start.
        carry(b);
        parse_records(carry_.data(), carry_size_, 0, b.last, 0, layout_, 0, reparsed_);
        result = &reparsed_;
        data = carry_.data();
        origin = carry_line_feeds_;
    }
    take(*result, origin, b.last);
    if (layout_.sink) layout_.sink->joined(b.sequence, result, in_record_);
    if (result->open) {
        if (b.last) throw_open_quote(source_name_, origin + result->open_line_feeds);
        const size_t from = result->open_at;
        const size_t end = in_record_ ? carry_size_ : b.size;
        std::vector<char> rest(data + from, data + end);
        rest.resize(rest.size() + scan_padding);
        carry_.swap(rest);
        carry_size_ = end - from;
        carry_line_feeds_ = origin + result->open_line_feeds;
        in_record_ = true;
    } else {
        in_record_ = false;
        carry_size_ = 0;
    }
    line_feeds_ += b.result.utf8.line_feeds;

    const uint64_t expected_bytes = expected_bytes_.load(std::memory_order_relaxed);
    // A sink keeps the rows, not the columns.
    if (layout_.sink) return;
    // After the last block no rows are to come, and sizing the columns for more would only copy
    // them into larger storage.
    if (expected_bytes > 0 && !b.last) {
        // Rows to come from the rows per byte so far. Columns are sized when the estimate
        // outgrows the room they have, with some to spare, so that they rarely move; room that
        // is never written costs no memory.
        const uint64_t seen = std::max<uint64_t>(b.offset + b.size, 1);
        const uint64_t expected = std::min<uint64_t>(
            (rows_ + 64) * std::max(expected_bytes, seen) / seen, expected_bytes / 2 + 64);
        if (expected > planned_rows_) {
            planned_rows_ = expected + expected / 16;
            for (ColumnMerger& c : columns_)
                c.expect_rows(static_cast<size_t>(planned_rows_));
        }
    }
}

void TableAssembler::take(BlockResult& r, uint64_t line_feeds_before, bool last) {
    // A sink reads every cell as a number or a text whatever the rest of the column holds: only
    // a block whose own numbers were lost to a text matters.
    for (size_t i = 0; i < columns_.size() && layout_.sink; ++i)
        if (r.pieces[i].kind() == CellKind::mixed) sink_mixed_.push_back(i);
    for (size_t i = 0; i < columns_.size() && !layout_.sink; ++i) {
        columns_[i].merge(r.pieces[i]);
        note_non_number(i, r.pieces[i], line_feeds_before);
        if (last) r.pieces[i].release();
    }
    rows_ += r.rows;
    for (const SkippedLine& s : r.skipped)
        warnings_.push_back("Skipping line " +
                            std::to_string(line_feeds_before + s.line_feeds + 1) + ": expected " +
                            std::to_string(layout_.width) + " fields, saw " +
                            std::to_string(s.fields));
}

void TableAssembler::note_non_number(size_t i, const ColumnPiece& piece,
                                     uint64_t line_feeds_before) {
    const NonNumberNote& note = piece.non_numbers();
    non_number_counts_[i] += note.count();
    if (first_non_numbers_[i] || !note.first()) return;
    first_non_numbers_[i] =
        CellAtLine{line_feeds_before + note.first()->line_feeds + 1, note.first()->text};
}

void TableAssembler::fail_read(const Block& b) {
    // The bytes before the failure are checked as they are: more would have followed them.
    const Utf8Check check = check_utf8(b.bytes.data(), b.size);
    require_utf8(source_name_, check, {b.bytes.data(), b.size}, b.offset, line_feeds_, false);
    rethrow_read_failure(source_name_, b, line_feeds_ + check.line_feeds);
}

std::vector<size_t> TableAssembler::mixed_columns() const {
    std::vector<size_t> mixed = sink_mixed_;
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].mixed()) mixed.push_back(i);
    return mixed;
}

Table TableAssembler::finish(const std::vector<std::string>& names) {
    Table table;
    table.source = source_name_;
    table.rows = rows_;
    for (size_t i = 0; i < layout_.label_count; ++i)
        table.labels.push_back(columns_[i].finish(""));
    for (size_t i = layout_.label_count; i < layout_.width; ++i) {
        table.columns.push_back(columns_[i].finish(names[i - layout_.label_count]));
        table.columns.back().note_non_numbers(std::move(first_non_numbers_[i]),
                                              non_number_counts_[i]);
    }
    return table;
}

}  // namespace ks::detail
