// The rows of a `usage` answer in the order every format writes them, each with its label.
#pragma once

#include <string_view>
#include <vector>

#include "usage/result.hpp"

namespace ks::usage {

/// A row to write: `label` is empty for a group, whose keys are its own, and otherwise the text
/// that every key column reads (`(other)`, `(total)`).
struct LabelledRow {
    const Row* row;
    std::string_view label;
};

/// The groups, then the `(other)` row when there is one, then the `(total)` row with `--totals`.
/// Without keys everything is one group, the total, which has no label to tell a copy apart: it
/// is the one row, written once, even when nothing was selected (the text table does the same).
std::vector<LabelledRow> rows_in_order(const Result& result, const Query& query);

/// The text of one measure of a row as the machine formats write it, appended to `out`: counts
/// as integers, numbers in their shortest form, `first`/`last` like the `hour` key. Returns false,
/// appending nothing, when there is no value (nothing measured, or a number that is not finite):
/// each format writes its own "no value".
bool append_cell(std::string& out, const Cell& cell);

}  // namespace ks::usage
