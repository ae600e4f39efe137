// Everything the page counts, gathered from the data files in one pass: each block's rows are
// folded as it is parsed, and no column is kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usage/accumulator.hpp"
#include "usage/group_table.hpp"
#include "usage/query.hpp"
#include "usage/text_ids.hpp"

namespace ks::report {

/// Connections by weekday (0 for Monday) and hour of day.
using LoadCounts = std::array<std::array<int64_t, 24>, 7>;

/// A row of the files read: the file's position and the row's, both from 0.
struct RowPlace {
    size_t file = 0;
    size_t row = 0;
};

/// What the rows of a block (or of a file loaded as a table) gather. Clients and addresses are
/// the block's own codes until the block is joined, ids of the fold's texts after.
struct FoldPart {
    /// The selected rows with a valid date, by client and month number (year * 12 + month - 1).
    usage::GroupTable dated{2};
    std::vector<usage::Accumulator> dated_groups;
    /// The selected rows without a valid date, by client + 1 (0: without a client); they are
    /// selected only when no date is.
    std::vector<usage::Accumulator> undated;
    /// The selected rows by address + 1 (0: without an address).
    std::vector<int64_t> by_ip;
    /// The selected rows with a valid date.
    LoadCounts load{};
    /// The finite durations of the selected rows, in seconds.
    std::vector<double> durations;
    /// Every row without a valid date, selected or not.
    int64_t bad_dates = 0;
    /// Selected rows whose duration is missing or not a finite number, with and without a date.
    int64_t left_out_dated = 0;
    int64_t left_out_undated = 0;
    /// Rows, from the part's first, of the first row without a valid date and the first
    /// selected row whose duration is left out.
    std::optional<size_t> first_bad_date;
    std::optional<size_t> first_left_out;
    size_t rows = 0;
};

/// One file read: its name, its rows, the warnings of its dropped lines.
struct FileRead {
    std::string name;
    size_t rows = 0;
    std::vector<std::string> dropped;
};

/// What the page counts over every file, clients and addresses numbered in `clients` and `ips`.
struct PageCounts {
    explicit PageCounts(const usage::Query& selection)
        : clients(selection.clients), ips(selection.ips) {}

    usage::TextIds clients;
    usage::TextIds ips;
    FoldPart rows;
    /// The durations of `rows`, block by block, never copied together.
    std::vector<std::vector<double>> durations;
    std::optional<RowPlace> first_bad_date;
    std::optional<RowPlace> first_left_out;
    std::vector<FileRead> files;
};

/// The rows that `selection` keeps (its dates, period, clients and addresses, as `usage` keeps
/// them) of the data files at `paths`, in order, counted for the page. Each file's dropped lines
/// are written as warnings as it is read. A file lacking a column fails with MissingColumnError,
/// the columns looked for in the order year, month, day, hour, blocks, audio_duration, client,
/// ip.
PageCounts fold_files(const usage::Query& selection, const std::vector<std::string>& paths);

}  // namespace ks::report
