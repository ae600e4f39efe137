// Folding the parsed blocks of one data file into groups as it loads.
#include "usage/file_fold.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "usage/aggregation.hpp"
#include "usage/piece_cells.hpp"
#include "usage/piece_texts.hpp"

namespace ks::usage {

namespace {

/// Everything a pass over one block reads.
struct BlockCells {
    // Held in the order year, month, day, hour, as fold() fills them. The pieces of a column the
    // query does not read stay default-constructed.
    WholePiece dates[4];
    WholePiece blocks;
    RealPiece durations;
    CodePiece clients;
    CodePiece ips;
};

// The order is relied on: these values index `wanted`, `read` and `at_`, and fold() reaches the
// date columns as `year + k`, so the first four must stay adjacent. `count` must match the size of
// `at_`.
enum Column : size_t { year, month, day, hour, blocks, duration, client, ip, count };

}  // namespace

// `joined_` keeps a reference to `reads_`, which therefore has to be declared before it. The
// sink's callbacks capture `this`, so the object must stay where it was built.
FileFold::FileFold(const Query& query, const Needs& needs, TextIds& clients, TextIds& ips,
                   std::mutex& texts)
    : query_(query),
      needs_(needs),
      reads_(reads_of(query, needs)),
      clients_(clients),
      ips_(ips),
      texts_(texts),
      shared_clients_(clients),
      shared_ips_(ips),
      joined_(query, reads_, needs.samples) {
    if (reads_.client) sink_.as_text.emplace_back(client_column);
    if (reads_.ip) sink_.as_text.emplace_back(ip_column);
    sink_.start = [this](const std::vector<std::string>& names, size_t label_count) {
        start(names, label_count);
    };
    // Runs on several parsing threads at once: fold() is const, and the result goes through
    // `folded_`, which has its own lock.
    sink_.parsed = [this](uint64_t sequence, const detail::BlockResult& rows) {
        if (!has_columns_) return;
        Folded f;
        f.part = fold(rows, f.client_texts, f.ip_texts);
        folded_.put(sequence, std::move(f));
    };
    sink_.between_blocks = [this] { joined_.merge_waiting(); };
    sink_.joined = [this](uint64_t sequence, const detail::BlockResult* rows, bool again) {
        joined(sequence, rows, again);
    };
    sink_.wants_table = [this] { return numbers_as_ids(); };
}

void FileFold::start(const std::vector<std::string>& names, size_t label_count) {
    // A pass that starts over forgets the one before.
    folded_.clear();
    joined_.clear();
    client_texts_ = ip_texts_ = client_cells_ = ip_cells_ = false;
    const std::string_view wanted[count] = {date_columns[0], date_columns[1], date_columns[2],
                                            date_columns[3], blocks_column,   duration_column,
                                            client_column,   ip_column};
    const bool read[count] = {reads_.dates,  reads_.dates,     reads_.dates,  reads_.dates,
                              reads_.blocks, reads_.durations, reads_.client, reads_.ip};
    has_columns_ = true;
    // A missing column leaves its `at_` entry unset or stale, which is harmless only because the
    // parsed callback and joined() both test `has_columns_` before folding. Label columns come
    // first among the pieces: with one label, the name at index 3 is piece 4.
    for (size_t c = 0; c < count; ++c) {
        if (!read[c]) continue;
        const auto it = std::find(names.begin(), names.end(), wanted[c]);
        if (it == names.end()) {
            has_columns_ = false;
            continue;
        }
        at_[c] = label_count + static_cast<size_t>(it - names.begin());
    }
}

Partial FileFold::fold(const detail::BlockResult& rows, bool& client_texts, bool& ip_texts) const {
    BlockCells cells;
    const auto piece = [&](size_t c) -> const detail::ColumnPiece& { return rows.pieces[at_[c]]; };
    if (reads_.dates)
        for (size_t k = 0; k < 4; ++k)
            cells.dates[k] = WholePiece(piece(year + k));
    if (reads_.blocks) cells.blocks = WholePiece(piece(blocks));
    if (reads_.durations) cells.durations = RealPiece(piece(duration));
    size_t client_count = 0;
    size_t ip_count = 0;
    std::vector<uint8_t> client_kept;
    std::vector<uint8_t> ip_kept;
    if (reads_.client) {
        cells.clients = CodePiece(piece(client));
        client_count = piece(client).text_count();
        client_texts = holds_text(piece(client));
        if (clients_.filters()) client_kept = kept_codes(piece(client), clients_);
    }
    if (reads_.ip) {
        cells.ips = CodePiece(piece(ip));
        ip_count = piece(ip).text_count();
        ip_texts = holds_text(piece(ip));
        if (ips_.filters()) ip_kept = kept_codes(piece(ip), ips_);
    }
    // Null stands for no filter. The pointers lead into the local vectors, which must outlive the
    // pass.
    const IdFilters filters{clients_.filters() ? client_kept.data() : nullptr,
                            ips_.filters() ? ip_kept.data() : nullptr};
    // A table of groups by position pays only when it is small beside the block.
    const size_t limit = std::min(direct_limit, std::max<size_t>(1024, 8 * rows.rows));
    const DirectIndex index =
        direct_index(query_, client_count, ip_count, cells.dates[0], rows.rows, limit);
    Partial part = pass(query_, needs_, reads_, cells, filters, index, 0, rows.rows, true);
    // The groups stay keyed by this block's own codes; the ids travel beside them, and joined()
    // completes those not yet known.
    if (reads_.client) part.client_ids = shared_clients_.look_up(piece(client));
    if (reads_.ip) part.ip_ids = shared_ips_.look_up(piece(ip));
    return part;
}

void FileFold::joined(uint64_t sequence, const detail::BlockResult* rows, bool again) {
    // Taken before the early return, so that a dropped block's fold is forgotten too. With `again`
    // set, the stored fold is discarded and the rows are folded anew below, outside the `texts_`
    // lock.
    std::optional<Folded> taken = folded_.take(sequence, rows && !again);
    if (!rows || !has_columns_) return;
    Folded f;
    if (taken)
        f = std::move(*taken);
    else
        f.part = fold(*rows, f.client_texts, f.ip_texts);
    {
        const std::lock_guard lock(texts_);
        if (reads_.client) {
            shared_clients_.complete(rows->pieces[at_[client]], f.part.client_ids);
            client_cells_ = client_cells_ || !f.part.client_ids.empty();
            client_texts_ = client_texts_ || f.client_texts;
        }
        if (reads_.ip) {
            shared_ips_.complete(rows->pieces[at_[ip]], f.part.ip_ids);
            ip_cells_ = ip_cells_ || !f.part.ip_ids.empty();
            ip_texts_ = ip_texts_ || f.ip_texts;
        }
    }
    // Only after the ids are complete, since a parsing thread may merge the part as soon as it is
    // added.
    joined_.add(std::move(f.part));
}

// Cells 7 and 12 alone give true; one further cell `a7` in any joined block makes that column
// count as text, and a column without cells never counts.
bool FileFold::numbers_as_ids() const {
    return has_columns_ && ((client_cells_ && !client_texts_) || (ip_cells_ && !ip_texts_));
}

}  // namespace ks::usage
