// Block cutting, block parsing and the in-order joining of parsed blocks.
#include "load/blocks.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "error.hpp"
#include "load/record_scanner.hpp"
#include "load/require_utf8.hpp"

namespace ks::detail {

void parse_records(const char* data, size_t size, size_t begin, bool at_end,
                   uint64_t line_feeds_before, const Layout& layout, size_t rows_at_most,
                   BlockResult& out) {
    const size_t width = layout.width;
    // Blank lines and short padded lines make the bound loose, hence the cap in cells.
    constexpr size_t reserved_cells = size_t{1} << 20;
    const size_t rows = std::min(rows_at_most, reserved_cells / std::max<size_t>(width, 1));
    out.pieces.resize(width);
    for (size_t i = 0; i < width; ++i)
        out.pieces[i].reset(layout.text_columns[i], rows);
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
        ++out.rows;
    }
}

void parse_block(Block& block, const Layout& layout) {
    block.result.utf8 = check_utf8(block.bytes.data(), block.size);
    // Every record but the last ends with a line feed, and the check has counted them.
    parse_records(block.bytes.data(), block.size, block.parse_from, block.last,
                  block.line_feeds_before_parse, layout, block.result.utf8.line_feeds + 1,
                  block.result);
}

void throw_open_quote(std::string_view source_name, uint64_t line_feeds_before) {
    throw DataFileError(std::string(source_name) + ": line " +
                        std::to_string(line_feeds_before + 1) +
                        ": a quoted field opened on this line is never closed");
}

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

TableAssembler::TableAssembler(std::string_view source_name, const Layout& layout)
    : source_name_(source_name), layout_(layout), columns_(layout.width) {}

void TableAssembler::carry(const Block& b) {
    const size_t at = carry_size_;
    carry_size_ += b.size;
    // Grows geometrically, so that a record carried over many blocks is copied a bounded number
    // of times.
    if (carry_.size() < carry_size_ + scan_padding) carry_.resize(carry_size_ + scan_padding);
    std::memcpy(carry_.data() + at, b.bytes.data(), b.size);
}

void TableAssembler::add(Block& b) {
    require_utf8(source_name_, b.result.utf8, b.offset, b.size, line_feeds_, b.last);

    if (in_record_ && !b.last && continues_quoted_record(b.bytes.data(), b.size)) {
        // The open quoted field runs through the whole block (a stray quote runs to the end of
        // the file): the record is parsed once it ends, not again with every block, which would
        // take time growing with the square of its length.
        carry(b);
        line_feeds_ += b.result.utf8.line_feeds;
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
    for (size_t i = 0; i < columns_.size(); ++i) {
        columns_[i].merge(r.pieces[i]);
        if (last) r.pieces[i].release();
    }
    rows_ += r.rows;
    for (const SkippedLine& s : r.skipped)
        warnings_.push_back("Skipping line " +
                            std::to_string(line_feeds_before + s.line_feeds + 1) + ": expected " +
                            std::to_string(layout_.width) + " fields, saw " +
                            std::to_string(s.fields));
}

void TableAssembler::fail_read(const Block& b) {
    // The bytes before the failure are checked as they are: more would have followed them.
    require_utf8(source_name_, check_utf8(b.bytes.data(), b.size), b.offset, b.size, line_feeds_,
                 false);
    std::rethrow_exception(b.read_failure);
}

std::vector<size_t> TableAssembler::mixed_columns() const {
    std::vector<size_t> mixed;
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
    for (size_t i = layout_.label_count; i < layout_.width; ++i)
        table.columns.push_back(columns_[i].finish(names[i - layout_.label_count]));
    return table;
}

}  // namespace ks::detail
