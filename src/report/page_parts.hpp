// Pieces shared by the page's sections: figure attributes that a reader can match with `usage`,
// cells of numbers, and the sections themselves.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/figures.hpp"
#include "report/report_query.hpp"

namespace ks::report::detail {

/// Which row of a grouping a figure comes from.
enum class RowKind { group, other, total };

/// Appends ` data-g=... data-row=... data-k-KEY=... data-m=... data-v=...` for one figure: the
/// grouping's name, the row's kind and keys (texts escaped), the measure and its exact value
/// as `usage --format json` writes it (empty where that writes null).
void append_figure(std::string& out, const Grouping& g, const usage::Row& row, RowKind kind,
                   usage::Measure measure);

/// Appends ` data-g=... data-row="total" data-m=... data-v=...` for a figure of the whole
/// selection that the page computes from the same rows as the named `usage` question.
void append_value(std::string& out, std::string_view grouping, usage::Measure measure,
                  const usage::Cell& cell);

/// The text of a cell: counts grouped, hours with 2 decimals, percentages with 1, seconds with
/// 1; "-" for none.
std::string shown_cell(const usage::Cell& cell, usage::Measure measure, usage::Unit unit);

/// The figure as people read it: counts grouped, hours with 2 decimals, percentages with 1,
/// seconds with 1; "-" for none.
std::string shown(const Grouping& g, const usage::Row& row, usage::Measure measure);

/// `<td class="n"` + figure + `>shown</td>`.
void append_figure_cell(std::string& out, const Grouping& g, const usage::Row& row, RowKind kind,
                        usage::Measure measure);

/// The text of a row's key `k` as `usage` writes it.
std::string key_shown(const Grouping& g, const usage::Row& row, size_t k);

/// Every month from the first row's to the last's (the rows of a grouping by month, in month
/// order), with its row, or nullptr for a month without connections: a time axis where a gap
/// of several months is as wide as they are.
std::vector<std::pair<int64_t, const usage::Row*>> month_axis(const std::vector<usage::Row>& rows);

void append_header(std::string& out, const Figures& f, const ReportQuery& q,
                   std::string_view generated);
void append_glance(std::string& out, const Figures& f);
void append_months(std::string& out, const Figures& f);
void append_top(std::string& out, const Figures& f);
void append_billing(std::string& out, const Figures& f);
void append_load(std::string& out, const Figures& f);
void append_durations(std::string& out, const Figures& f);
void append_clients_moving(std::string& out, const Figures& f);
void append_quality(std::string& out, const Figures& f);

}  // namespace ks::report::detail
