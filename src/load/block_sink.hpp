// Parsed blocks handed to a caller that folds their rows as they come, instead of a table
// that keeps them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ks {

namespace detail {
struct BlockResult;
}  // namespace detail

/// Set in LoadOptions::sink, the load keeps no cells: the table it returns holds the columns'
/// names and the row count only (each column empty), and the rows reach the sink block by block.
/// Every check of the data file still runs, and a pass that meets a column mixing numbers and
/// texts within one block starts over, as a load does.
struct BlockSink {
    /// Columns (by name as made unique) whose pieces hold texts from the first cell on, so that
    /// the texts of a column that turns out to hold only numbers are still seen.
    std::vector<std::string> as_text;
    /// On the reading thread at the start of each pass, before any block: the columns' names
    /// after the row labels, and how many labels lead each row (the pieces count them too).
    std::function<void(const std::vector<std::string>& names, size_t label_count)> start;
    /// On a parsing thread, once block `sequence` is parsed as if it began a record.
    std::function<void(uint64_t sequence, const detail::BlockResult& parsed)> parsed;
    /// On the joining thread, in file order, for every parsed block: nullptr when its bytes all
    /// lie inside a record that goes on (it has no rows of its own); otherwise the rows that
    /// stand for it, `again` telling that they were parsed anew from a record the block before
    /// left open, so that the rows `parsed` gave are void.
    std::function<void(uint64_t sequence, const detail::BlockResult* rows, bool again)> joined;
    /// When set, on a parsing thread each time it has handed a block on to be joined, before it
    /// takes the next: the sink's own work done there holds up no block's join.
    std::function<void()> between_blocks;
    /// At the end of a pass, when set: true has the data read again into a table that keeps
    /// the cells, as without a sink, which the load then returns; the sink gets no more blocks.
    std::function<bool()> wants_table;
};

}  // namespace ks
