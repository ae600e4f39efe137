// Folding the data files' rows into the page's counts as they load.
#include "report/page_fold.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "load/block.hpp"
#include "load/block_sink.hpp"
#include "load/load_progress.hpp"
#include "load/load_table.hpp"
#include "parallel/by_stretch.hpp"
#include "table/kept_columns.hpp"
#include "table/require_column.hpp"
#include "usage/aggregation.hpp"
#include "usage/column_cells.hpp"
#include "usage/date_hour.hpp"
#include "usage/folded_blocks.hpp"
#include "usage/load_data_file.hpp"
#include "usage/piece_cells.hpp"
#include "usage/piece_texts.hpp"
#include "usage/row_pass.hpp"

namespace ks::report {

namespace {

using usage::Key;

// Counts the data files' rows while they are being parsed, so that the page needs no stored
// columns. For each file, fold_files hands load_table the sink of a BlockFold: its parsed callback
// folds a block by the block's own text codes, and its joined callback turns those codes into ids
// shared by the files and merges the block into the file's part. Where a client or address column
// held numbers alone, fold_table folds the loaded table instead and replaces that result. Both
// ways run the same fold_rows over different cell types. Each file's part is then merged into
// PageCounts, the durations moved as separate vectors.
enum Column : size_t { year, month, day, hour, blocks, duration, client, ip, column_count };

/// The columns in the order they are looked for, so that a missing one fails the same whichever
/// way the file was read.
constexpr std::string_view column_names[column_count] = {
    usage::date_columns[0], usage::date_columns[1], usage::date_columns[2], usage::date_columns[3],
    usage::blocks_column,   usage::duration_column, usage::client_column,   usage::ip_column};

/// Every column the page reads, whatever holds the rows.
template <class Whole, class Real, class Ids>
struct RowCells {
    // Year, month, day and hour in the order of Column, since both fills use year + k and
    // fold_rows reads chunk.dates in that order.
    Whole dates[4];
    Whole blocks;
    Real durations;
    Ids clients;
    Ids ips;
};

// Given both when the chunk is made and at each read, so that the two agree on the columns.
constexpr usage::Reads every_column{true, true, true, true, true};

/// The groups of the billing table, whose direct index the fold borrows from `usage`.
usage::Query by_client_and_month() {
    // The key order must stay that of the key array in fold_rows, client first and month second;
    // number_part relies on it too when it rewrites key[0].
    usage::Query q;
    q.keys = {Key::client, Key::month};
    return q;
}

/// Rows [begin, end) of `cells`, `clients` and `ips` telling how many codes (or ids) their
/// texts have, folded as `selection` selects them.
template <class Cells>
FoldPart fold_rows(const usage::Query& selection, const Cells& cells,
                   const usage::IdFilters& filters, size_t clients, size_t ips,
                   const usage::DirectIndex& index, size_t begin, size_t end) {
    FoldPart part;
    // Counts the rows not selected as well: the total serves as the offset of the part merged
    // next.
    part.rows = end - begin;
    // One place more than there are codes, because a row without an address has code -1 and is
    // counted at place 0.
    part.by_ip.assign(ips + 1, 0);
    // Most rows have a duration: room for all at once, rather than growing copy by copy.
    part.durations.reserve(end - begin);
    // Decided once for all rows: whether a row without a valid date can still be selected.
    const bool dated_selection = selection.needs_dates();
    usage::Needs needs;
    needs.durations = needs.ticks = needs.dates = true;
    usage::ChunkCells chunk(every_column);
    usage::RowDates dates;
    // Maps a position of the direct index to its group number; -1 marks a position not met yet. It
    // stays empty when the index is not used.
    std::vector<int32_t> direct(index.used ? index.size : 0, -1);

    // These pointers are taken before the first read and used for every chunk, so they hold only
    // while read leaves the chunk's vectors in place.
    const int64_t* const y = chunk.dates[0].data();
    const int64_t* const m = chunk.dates[1].data();
    const int64_t* const d = chunk.dates[2].data();
    const int64_t* const h = chunk.dates[3].data();
    const int64_t* const block_counts = chunk.blocks.data();
    const int64_t* const client_of = chunk.clients.data();
    const int64_t* const ip_of = chunk.ips.data();
    const double* const seconds = chunk.durations.data();

    // Rows go through in chunks so that one set of buffers serves the whole range; the last chunk
    // may be shorter.
    for (size_t from = begin; from < end; from += usage::chunk_rows) {
        const size_t to = std::min(end, from + usage::chunk_rows);
        chunk.read(cells, every_column, from, to);
        for (size_t i = 0; i < to - from; ++i) {
            // Counted from begin, not from the start of the block or table; merge_part adds the
            // offset. With begin 4096, from 4096 and i 3, row is 3.
            const size_t row = from + i - begin;
            const usage::RowDate date = dates.of(y[i], m[i], d[i], h[i]);
            // Tested before the other filters, so that bad_dates includes rows the selection would
            // drop. Such a row goes on to the undated counts unless the selection asks for dates,
            // which it cannot meet.
            if (!date.valid) {
                ++part.bad_dates;
                if (!part.first_bad_date) part.first_bad_date = row;
                if (dated_selection) continue;
            } else if (dated_selection && !usage::date_selected(selection, date)) {
                continue;
            }
            const int64_t c = client_of[i];
            const int64_t a = ip_of[i];
            // A connection failed when its `blocks` is 0; a missing or odd count is not a 0.
            const bool failed = block_counts[i] == 0;
            // Comes after the date test and before any count of selected rows, so by_ip, load and
            // the groups all cover the same selection.
            if (!usage::kept_by(selection, filters, c, a, failed)) continue;
            // Dated and undated rows are both counted here; code -1 falls on place 0.
            ++part.by_ip[static_cast<size_t>(a + 1)];

            usage::Accumulator* acc = nullptr;
            int64_t* left_out = nullptr;
            if (date.valid) {
                // Only a valid date gives a weekday and an hour within the 7 by 24 table, so this
                // stays inside the branch.
                ++part.load[static_cast<size_t>(usage::weekday_of(date.day_num))]
                           [static_cast<size_t>(date.hour)];
                // Months get consecutive numbers across years: December 2023 is 2023 * 12 + 11 =
                // 24287 and January 2024 is 24288. The direct index can therefore treat them as
                // one range.
                const int64_t key[2] = {c, date.year * 12 + date.month - 1};
                uint32_t g = 0;
                if (index.used) {
                    // Position of the pair in the direct table. With base {-1, 24288} and stride
                    // {12, 1}, client 2 in month 24290 lands at 3 * 12 + 2 = 38.
                    int32_t& slot =
                        direct[static_cast<size_t>((key[0] - index.base[0]) * index.stride[0] +
                                                   (key[1] - index.base[1]) * index.stride[1])];
                    // The group table is searched only at the first row of a pair; later rows find
                    // the group number in the slot. The group still has to be in part.dated,
                    // because merging walks its keys.
                    if (slot < 0) slot = static_cast<int32_t>(part.dated.find_or_add(key));
                    g = static_cast<uint32_t>(slot);
                } else {
                    g = part.dated.find_or_add(key);
                }
                // A new group's number equals the count of groups so far, so one accumulator is
                // added and dated_groups stays parallel to part.dated.
                if (g == part.dated_groups.size()) part.dated_groups.emplace_back();
                acc = &part.dated_groups[g];
                left_out = &part.left_out_dated;
            } else {
                // Sized at the first undated row, so a part without one keeps it empty; place 0 is
                // for rows without a client.
                if (part.undated.empty()) part.undated.resize(clients + 1);
                acc = &part.undated[static_cast<size_t>(c + 1)];
                left_out = &part.left_out_undated;
            }
            // add_row reports a left-out duration only by raising this counter, so the value
            // before the call is needed to tell whether this row's duration was taken.
            const int64_t left_out_before = *left_out;
            usage::add_row(*acc, needs, selection.tick, failed, seconds[i], c, a, date, *left_out);
            if (*left_out != left_out_before) {
                if (!part.first_left_out) part.first_left_out = row;
            } else {
                // Reached only when add_row took the duration, which keeps missing and non-finite
                // values out of the list.
                part.durations.push_back(seconds[i]);
            }
        }
    }
    return part;
}

/// `into` gains `from`, whose clients and addresses are ids already and whose first row is row
/// `offset` of `into`; the durations are left to the caller.
void merge_part(FoldPart& into, FoldPart&& from, size_t offset) {
    // A key held by both parts has its accumulators merged; a key new to the target gets the next
    // group number and an empty accumulator first.
    for (size_t g = 0; g < from.dated_groups.size(); ++g) {
        const uint32_t to = into.dated.find_or_add(from.dated.key(g));
        if (to == into.dated_groups.size()) into.dated_groups.emplace_back();
        into.dated_groups[to].merge(std::move(from.dated_groups[g]));
    }
    // Each part is only as long as its highest client requires, so the target grows to the longer
    // of the two and never shrinks.
    if (into.undated.size() < from.undated.size()) into.undated.resize(from.undated.size());
    for (size_t c = 0; c < from.undated.size(); ++c)
        if (from.undated[c].connections > 0) into.undated[c].merge(std::move(from.undated[c]));
    if (into.by_ip.size() < from.by_ip.size()) into.by_ip.resize(from.by_ip.size());
    for (size_t a = 0; a < from.by_ip.size(); ++a)
        into.by_ip[a] += from.by_ip[a];
    // The 7 weekdays and 24 hours are fixed, so this table needs no resizing.
    for (size_t w = 0; w < 7; ++w)
        for (size_t hr = 0; hr < 24; ++hr)
            into.load[w][hr] += from.load[w][hr];
    into.bad_dates += from.bad_dates;
    into.left_out_dated += from.left_out_dated;
    into.left_out_undated += from.left_out_undated;
    // The target's rows come before those of the other part, so a place it already has is the
    // earlier one. With offset 5000, row 12 of the other part becomes 5012.
    if (!into.first_bad_date && from.first_bad_date)
        into.first_bad_date = offset + *from.first_bad_date;
    if (!into.first_left_out && from.first_left_out)
        into.first_left_out = offset + *from.first_left_out;
    // Raised by all rows read, selected or not, so that the next part's offset is right.
    into.rows += from.rows;
}

/// A block's clients and addresses, by its codes, made ids: `client_ids` and `ip_ids` give the
/// id of each code.
void number_part(FoldPart& part, const std::vector<uint32_t>& client_ids,
                 const std::vector<uint32_t>& ip_ids) {
    // A negative code means no text and passes through unchanged, so place 0 stays place 0. Any
    // other code must have an entry in ids.
    const auto id_of = [](const std::vector<uint32_t>& ids, int64_t code) {
        return code < 0 ? code : static_cast<int64_t>(ids[static_cast<size_t>(code)]);
    };
    // Only the client is rewritten; the month number already means the same in every block.
    part.dated.rewrite_keys([&](int64_t* key) { key[0] = id_of(client_ids, key[0]); });
    // What is held by code + 1 (0 for none) comes to be held by id + 1.
    const auto by_id = [&](auto& by_code, const std::vector<uint32_t>& ids) {
        // Built apart from the old vector, since ids and codes overlap and moving in place could
        // overwrite entries not moved yet. Distinct codes must have distinct ids, because an entry
        // is assigned, not added.
        std::decay_t<decltype(by_code)> by;
        for (size_t code = 0; code < by_code.size(); ++code) {
            const size_t at = static_cast<size_t>(id_of(ids, static_cast<int64_t>(code) - 1) + 1);
            // Grows to the highest id met: code 0 with id 7 moves from place 1 to place 8, which
            // needs a length of 9. Places in between hold empty values.
            if (at >= by.size()) by.resize(at + 1);
            by[at] = std::move(by_code[code]);
        }
        by_code = std::move(by);
    };
    by_id(part.undated, client_ids);
    by_id(part.by_ip, ip_ids);
}

/// The blocks of one file folded as they are parsed, and joined in file order into one part.
class BlockFold {
  public:
    BlockFold(const usage::Query& selection, PageCounts& counts)
        : selection_(selection),
          counts_(counts),
          by_month_(by_client_and_month()),
          clients_(counts.clients),
          ips_(counts.ips) {
        // Both columns are read as text so that their cells come as codes with texts, even where
        // they look like numbers.
        sink_.as_text = {std::string(usage::client_column), std::string(usage::ip_column)};
        sink_.start = [this](const std::vector<std::string>& names, size_t label_count) {
            start(names, label_count);
        };
        // Without all the columns the positions in at_ are incomplete, so nothing may be folded.
        // The result waits under its sequence number until the block is joined.
        sink_.parsed = [this](uint64_t sequence, const detail::BlockResult& rows) {
            if (!has_columns_) return;
            folded_.put(sequence, fold(rows));
        };
        sink_.joined = [this](uint64_t sequence, const detail::BlockResult* rows, bool again) {
            joined(sequence, rows, again);
        };
        // The same test decides in fold_files whether the table is folded, so a load asked for the
        // table and the later use of it agree.
        sink_.wants_table = [this] { return numbers_as_ids(); };
    }
    // The sink's callbacks hold this object's address, so a copy would carry callbacks that act on
    // the original. Deleting the copy also leaves no implicit move.
    BlockFold(const BlockFold&) = delete;
    BlockFold& operator=(const BlockFold&) = delete;

    const BlockSink& sink() const { return sink_; }
    bool has_columns() const { return has_columns_; }
    /// Whether the client or address column held numbers and no text: loaded, it would hold
    /// numbers, named by their text form rather than by the cells' texts.
    bool numbers_as_ids() const {
        // One such column is enough. Clients 17 and 23 alone give true; 17 and ann together give
        // false, as does a column with no cells at all.
        return has_columns_ && ((client_cells_ && !client_texts_) || (ip_cells_ && !ip_texts_));
    }
    FoldPart& part() { return part_; }
    std::vector<std::vector<double>>& durations() { return durations_; }

  private:
    // What a block keeps between its parsing and its joining. Its part still uses the block's own
    // codes, and the id lists may have gaps until joined completes them.
    struct Folded {
        FoldPart part;
        bool client_texts = false;
        bool ip_texts = false;
        // The ids of the block's texts known when it was folded.
        std::vector<uint32_t> client_ids;
        std::vector<uint32_t> ip_ids;
    };

    void start(const std::vector<std::string>& names, size_t label_count) {
        // A pass that starts over forgets the one before.
        folded_.clear();
        part_ = FoldPart();
        durations_.clear();
        client_texts_ = ip_texts_ = client_cells_ = ip_cells_ = false;
        // Assumed until a name is not found; the loop goes on, and fold_files raises the error
        // after the load.
        has_columns_ = true;
        for (size_t c = 0; c < column_count; ++c) {
            const auto it = std::find(names.begin(), names.end(), column_names[c]);
            if (it == names.end()) {
                has_columns_ = false;
                continue;
            }
            // The label columns come first among a block's pieces: with 1 label, a name at
            // position 3 is piece 4.
            at_[c] = label_count + static_cast<size_t>(it - names.begin());
        }
    }

    // Uses the shared ids only to look them up and changes no member, so blocks can be folded
    // before their turn to be joined. Codes stay the block's own here.
    Folded fold(const detail::BlockResult& rows) const {
        const auto piece = [&](size_t c) -> const detail::ColumnPiece& {
            return rows.pieces[at_[c]];
        };
        RowCells<usage::WholePiece, usage::RealPiece, usage::CodePiece> cells;
        for (size_t k = 0; k < 4; ++k)
            cells.dates[k] = usage::WholePiece(piece(year + k));
        cells.blocks = usage::WholePiece(piece(blocks));
        cells.durations = usage::RealPiece(piece(duration));
        cells.clients = usage::CodePiece(piece(client));
        cells.ips = usage::CodePiece(piece(ip));
        const size_t client_count = piece(client).text_count();
        const size_t ip_count = piece(ip).text_count();
        std::vector<uint8_t> client_kept;
        std::vector<uint8_t> ip_kept;
        // The filters are turned into flags by code once per block, so that each row costs one
        // lookup instead of a text comparison.
        if (counts_.clients.filters())
            client_kept = usage::kept_codes(piece(client), counts_.clients);
        if (counts_.ips.filters()) ip_kept = usage::kept_codes(piece(ip), counts_.ips);
        const usage::IdFilters filters{client_kept.empty() ? nullptr : client_kept.data(),
                                       ip_kept.empty() ? nullptr : ip_kept.data()};
        // A table of groups by position pays only when it is small beside the block.
        const size_t limit = std::min(usage::direct_limit, std::max<size_t>(1024, 8 * rows.rows));
        // The limit grows with the block, with a floor of 1024 and a cap of direct_limit: 100 rows
        // allow 1024 positions and 1000 rows allow 8000, if the cap is no lower. Beyond it,
        // fold_rows falls back on the group table.
        const usage::DirectIndex index =
            usage::direct_index(by_month_, client_count, 0, cells.dates[0], rows.rows, limit);
        Folded f;
        f.part = fold_rows(selection_, cells, filters, client_count, ip_count, index, 0, rows.rows);
        f.client_texts = usage::holds_text(piece(client));
        f.ip_texts = usage::holds_text(piece(ip));
        // Finds the ids already given to this block's texts; texts new to the fold get theirs in
        // joined.
        f.client_ids = clients_.look_up(piece(client));
        f.ip_ids = ips_.look_up(piece(ip));
        return f;
    }

    void joined(uint64_t sequence, const detail::BlockResult* rows, bool again) {
        // Taken even when there are no rows to join, so that a result stored under this number
        // does not stay behind.
        std::optional<Folded> taken = folded_.take(sequence, rows && !again);
        if (!rows || !has_columns_) return;
        // A block with no usable stored result, as when it was parsed again, is folded here from
        // its present rows.
        Folded f = taken ? std::move(*taken) : fold(*rows);
        // Must come before number_part, which needs an id for each code. New texts are numbered at
        // this step, in the order blocks are joined.
        clients_.complete(rows->pieces[at_[client]], f.client_ids);
        ips_.complete(rows->pieces[at_[ip]], f.ip_ids);
        // Tested after complete, when the list has an entry for each text of the block; an empty
        // list means the column had no cells here.
        client_cells_ = client_cells_ || !f.client_ids.empty();
        ip_cells_ = ip_cells_ || !f.ip_ids.empty();
        client_texts_ = client_texts_ || f.client_texts;
        ip_texts_ = ip_texts_ || f.ip_texts;
        number_part(f.part, f.client_ids, f.ip_ids);
        // Moved out before the merge, which does not carry durations over.
        durations_.push_back(std::move(f.part.durations));
        // The rows joined so far are this block's offset; the value is passed by copy, before
        // merge_part raises it.
        merge_part(part_, std::move(f.part), part_.rows);
    }

    // Held by reference, as are the counts, so both must outlive the fold.
    const usage::Query& selection_;
    PageCounts& counts_;
    const usage::Query by_month_;
    // Built over the numbering in counts, which outlives this object, so a client keeps its id
    // from one file to the next.
    usage::SharedTextIds clients_;
    usage::SharedTextIds ips_;
    BlockSink sink_;
    bool has_columns_ = true;
    // Position of each Column among a block's pieces, complete only while has_columns_ is true.
    size_t at_[column_count] = {};
    usage::FoldedBlocks<Folded> folded_;
    FoldPart part_;
    std::vector<std::vector<double>> durations_;
    // Gathered over the joined blocks: whether a column held a real text, and below, whether it
    // had cells at all.
    bool client_texts_ = false, ip_texts_ = false;
    bool client_cells_ = false, ip_cells_ = false;
};

/// A file loaded as a table (its client or address column holding only numbers), folded
/// stretch by stretch into `part` and `durations`.
void fold_table(const usage::Query& selection, const Table& table, PageCounts& counts,
                FoldPart& part, std::vector<std::vector<double>>& durations) {
    RowCells<usage::WholeCells, usage::RealCells, usage::IdCells> cells;
    for (size_t k = 0; k < 4; ++k)
        cells.dates[k] = usage::WholeCells(require_column(table, column_names[year + k]));
    cells.blocks = usage::WholeCells(require_column(table, column_names[blocks]));
    cells.durations = usage::RealCells(require_column(table, column_names[duration]));
    // Made from the shared numbering, so the rows carry ids from the start and number_part is not
    // needed.
    cells.clients = usage::IdCells(require_column(table, column_names[client]), counts.clients);
    cells.ips = usage::IdCells(require_column(table, column_names[ip]), counts.ips);
    const usage::IdFilters filters{counts.clients.filters() ? counts.clients.kept_flags() : nullptr,
                                   counts.ips.filters() ? counts.ips.kept_flags() : nullptr};
    // The client count is read after the cells are made, so that it covers the ids given to this
    // table's clients.
    const usage::DirectIndex index = usage::direct_index(
        by_client_and_month(), counts.clients.size(), 0, cells.dates[0], table.rows);
    // Each stretch is folded into a part of its own, so the workers share no counters; the parts
    // are merged in order below.
    std::vector<FoldPart> parts =
        by_stretch<FoldPart>(table.rows, 4096, [&](size_t begin, size_t end) {
            return fold_rows(selection, cells, filters, counts.clients.size(), counts.ips.size(),
                             index, begin, end);
        });
    // Drops what the block fold gathered for this file, which would otherwise be counted twice.
    part = FoldPart();
    durations.clear();
    for (FoldPart& p : parts) {
        durations.push_back(std::move(p.durations));
        // The rows merged so far are the offset: row 3 of a part that follows 8192 rows becomes
        // 8195.
        merge_part(part, std::move(p), part.rows);
    }
}

// Keeps the values of all the columns fold_rows reads, so that a table loaded for fold_table has
// them.
KeptColumns every_column_kept() {
    KeptColumns kept;
    for (const std::string_view name : column_names)
        kept.keep(name, Keep::values);
    return kept;
}

}  // namespace

PageCounts fold_files(const usage::Query& selection, const std::vector<std::string>& paths) {
    PageCounts counts(selection);
    const KeptColumns kept = every_column_kept();
    // Settled once for all files, from whether standard error is a terminal and from TERM.
    const bool progress = progress_line_fits(::isatty(STDERR_FILENO) == 1, std::getenv("TERM"));
    for (size_t f = 0; f < paths.size(); ++f) {
        FileRead file{paths[f], 0, {}};
        LoadOptions options = usage::data_file_options(paths[f], kept);
        options.show_progress = progress;
        // A new fold for each file, because columns may stand elsewhere and rows count from 0
        // again; the client and address ids live on in counts.
        BlockFold fold(selection, counts);
        // The options keep a pointer into fold, so fold must live until load_table returns.
        options.sink = &fold.sink();
        const Table table = load_table(paths[f], file.dropped, options);
        // Asking for the columns in their fixed order makes the first missing one the one
        // reported.
        if (!fold.has_columns())
            for (const std::string_view name : column_names)
                require_column(table, name);
        // Has to come before the part is read below, since it replaces the part and the durations.
        if (fold.numbers_as_ids())
            fold_table(selection, table, counts, fold.part(), fold.durations());
        file.rows = table.rows;
        for (const std::string& w : file.dropped)
            usage::write_warning(w);

        FoldPart& part = fold.part();
        // Files are read in order, so the first place found stands. Row 12 of the second file is
        // kept as file 1, row 12.
        if (!counts.first_bad_date && part.first_bad_date)
            counts.first_bad_date = RowPlace{f, *part.first_bad_date};
        if (!counts.first_left_out && part.first_left_out)
            counts.first_left_out = RowPlace{f, *part.first_left_out};
        // Cleared because merge_part would store a bare row number in counts.rows, where rows of
        // several files run together; this is also why its offset can be 0.
        part.first_bad_date.reset();
        part.first_left_out.reset();
        merge_part(counts.rows, std::move(part), 0);
        // Moving each vector hands over its buffer, so no duration is copied.
        for (std::vector<double>& d : fold.durations())
            counts.durations.push_back(std::move(d));
        counts.files.push_back(std::move(file));
    }
    return counts;
}

}  // namespace ks::report
