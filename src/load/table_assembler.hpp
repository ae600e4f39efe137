// The joining of parsed blocks, in file order, into the table.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "load/block.hpp"
#include "table/table.hpp"

namespace ks::detail {

/// Joins parsed blocks in file order. Each block's result was computed as if the block started a
/// record; when the block before ended inside a quoted field, the block is parsed again here
/// from the start of that record. Throws DataFileError for bytes that are not UTF-8 and for a
/// quoted field that is never closed, naming the line and byte in the whole data.
class TableAssembler {
  public:
    TableAssembler(std::string_view source_name, const Layout& layout);

    /// The data's length in bytes as now estimated (0: unknown), from which the columns size
    /// their storage; the reading thread may update it while blocks are added.
    void expect_data_bytes(uint64_t bytes) {
        expected_bytes_.store(bytes, std::memory_order_relaxed);
    }
    void add(Block& b);
    /// For a failed read: checks the bytes that arrived before the failure, then rethrows it.
    [[noreturn]] void fail_read(const Block& b);

    /// Columns that hold both numbers and texts: the data must be read again with them as text.
    std::vector<size_t> mixed_columns() const;
    /// The table; `names` are the header's names for the columns after the labels.
    Table finish(const std::vector<std::string>& names);
    std::vector<std::string>& warnings() { return warnings_; }

  private:
    /// Merges the pieces of `r`; after the last block each piece's storage is freed once merged,
    /// so that the columns that follow reuse it rather than fresh memory.
    void take(BlockResult& r, uint64_t line_feeds_before, bool last);
    /// Appends the bytes of `b` to the record carried from earlier blocks.
    void carry(const Block& b);
    /// Keeps the first cell of column `i` that is not a number, in file order.
    void note_non_number(size_t i, const ColumnPiece& piece, uint64_t line_feeds_before);

    std::string source_name_;
    const Layout& layout_;
    std::vector<ColumnMerger> columns_;
    std::vector<size_t> sink_mixed_;  // with a sink: columns a block found mixed
    std::vector<std::optional<CellAtLine>> first_non_numbers_;  // per column
    std::vector<int64_t> non_number_counts_;  // per column, as the pieces counted them
    size_t rows_ = 0;
    std::vector<std::string> warnings_;
    uint64_t line_feeds_ = 0;  // before the next block
    std::atomic<uint64_t> expected_bytes_{0};
    uint64_t planned_rows_ = 0;  // rows the columns have room for
    // The start of a record cut by the end of the previous block, and the line feeds before it.
    bool in_record_ = false;
    std::vector<char> carry_;
    size_t carry_size_ = 0;
    uint64_t carry_line_feeds_ = 0;
    BlockResult reparsed_;
};

}  // namespace ks::detail
