// The rows of one data file folded into groups block by block while it loads, so that its
// columns are never kept.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "load/block.hpp"
#include "load/block_sink.hpp"
#include "usage/folded_blocks.hpp"
#include "usage/joined_parts.hpp"
#include "usage/piece_texts.hpp"
#include "usage/query.hpp"
#include "usage/row_pass.hpp"
#include "usage/text_ids.hpp"

namespace ks::usage {

/// Folds each parsed block of one load into groups of its own (a Partial), on the parsing
/// threads; keeps those of the blocks whose rows stand, numbers their texts of clients and
/// addresses in `clients` and `ips` as they are joined, and merges them as the load goes on (see
/// JoinedParts). Keeps its arguments by reference.
class FileFold {
  public:
    /// `texts` guards `clients` and `ips`, which other loads may number at the same time.
    FileFold(const Query& query, const Needs& needs, TextIds& clients, TextIds& ips,
             std::mutex& texts);
    FileFold(const FileFold&) = delete;
    FileFold& operator=(const FileFold&) = delete;

    /// The sink to load with; valid while this lives.
    const BlockSink& sink() const { return sink_; }
    /// Whether the file has every column the query reads (otherwise nothing was folded).
    bool has_columns() const { return has_columns_; }
    /// Whether a client or address column that the query reads held numbers and no text: the
    /// loaded column would hold numbers, whose text form names the ids, not the cells' texts; the
    /// sink then asks the load for the table instead.
    bool numbers_as_ids() const;
    /// The groups of every block, once the load has ended: merged, or still the blocks' own.
    JoinedParts::Taken take_parts() { return joined_.take(); }

  private:
    void start(const std::vector<std::string>& names, size_t label_count);
    /// The groups of one block, and whether its client and address cells hold texts.
    Partial fold(const detail::BlockResult& rows, bool& client_texts, bool& ip_texts) const;
    void joined(uint64_t sequence, const detail::BlockResult* rows, bool again);

    const Query& query_;
    const Needs& needs_;
    const Reads reads_;
    TextIds& clients_;
    TextIds& ips_;
    std::mutex& texts_;
    // The texts known when a block is folded are looked up on its own thread.
    SharedTextIds shared_clients_;
    SharedTextIds shared_ips_;
    BlockSink sink_;
    bool has_columns_ = true;
    // Piece positions of the columns read: year, month, day, hour, blocks, duration, client, ip.
    size_t at_[8] = {};
    struct Folded {
        Partial part;
        bool client_texts = false;
        bool ip_texts = false;
    };
    FoldedBlocks<Folded> folded_;
    JoinedParts joined_;
    // Whether the client (address) cells held a text that is no number; and any text at all.
    bool client_texts_ = false, ip_texts_ = false;
    bool client_cells_ = false, ip_cells_ = false;
};

}  // namespace ks::usage
