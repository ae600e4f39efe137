// The billing table (top clients by month, with row and column totals) and the clients that
// started or stopped in the latest month.
#include <map>

#include "report/html_escape.hpp"
#include "report/number_format.hpp"
#include "report/page_parts.hpp"
#include "usage/date_hour.hpp"
#include "usage/number_text.hpp"

namespace ks::report::detail {

namespace {

using usage::Measure;

// A long list of names helps nobody; the count says how many more there are.
constexpr size_t most_names = 200;

/// A billing cell that no `usage` row holds: a client without connections in a month, or the
/// (other) row's share of a month, which is the month's total less the named clients'.
void derived_cell(std::string& out, std::string_view column, double audio, int64_t ticks) {
    out += "<td class=\"n\" data-b-col=\"";
    append_html(out, column);
    out += "\"><span data-m=\"audio\" data-v=\"";
    usage::append_real(out, audio);
    out += "\">" + fixed(audio, 2) + "</span><br><span class=\"muted\" data-m=\"ticks\" data-v=\"" +
           std::to_string(ticks) + "\">" + grouped(ticks) + "</span></td>";
}

void figure_cell(std::string& out, std::string_view column, const Grouping& g,
                 const usage::Row& row, RowKind kind, bool sum) {
    out += sum ? "<td class=\"n sum\" data-b-col=\"" : "<td class=\"n\" data-b-col=\"";
    append_html(out, column);
    out += "\"><span";
    append_figure(out, g, row, kind, Measure::audio);
    out += ">" + shown(g, row, Measure::audio) + "</span><br><span class=\"muted\"";
    append_figure(out, g, row, kind, Measure::ticks);
    out += ">" + shown(g, row, Measure::ticks) + "</span></td>";
}

void names(std::string& out, const std::vector<std::string>& list, std::string_view kind) {
    out += "<ul class=\"names\" data-clients=\"";
    out += kind;
    out += "\" data-count=\"" + std::to_string(list.size()) + "\">";
    for (size_t i = 0; i < list.size() && i < most_names; ++i) {
        out += "<li>";
        append_html(out, list[i]);
        out += "</li>";
    }
    out += "</ul>\n";
    if (list.size() > most_names)
        out += "<p class=\"muted\">and " + grouped(static_cast<int64_t>(list.size() - most_names)) +
               " more.</p>\n";
}

}  // namespace

void append_billing(std::string& out, const Figures& f) {
    out += "<section id=\"billing\">\n<h2>Billing: audio hours and ticks per client and month</h2>\n";
    if (f.billing_months.empty() || f.billing_rows.name.empty()) {
        out += "<p class=\"muted\">No connection with a valid date was selected.</p>\n</section>\n";
        return;
    }
    // Cells by client id and month number.
    std::map<std::pair<int64_t, int64_t>, const usage::Row*> cells;
    for (const usage::Row& row : f.billing_cells.result.rows)
        cells[{row.keys[0].number, row.keys[1].number}] = &row;
    std::map<int64_t, const usage::Row*> columns;
    for (const usage::Row& row : f.billing_columns.result.rows)
        columns[row.keys[0].number] = &row;

    out += "<p class=\"muted\">Each cell: audio hours, then ticks. The latest " +
           std::to_string(f.billing_months.size()) +
           " months; clients beyond the top ones are summed as (other).</p>\n";
    out += "<div class=\"scroll\"><table id=\"billing-table\"><thead><tr><th>Client</th>";
    for (const int64_t m : f.billing_months)
        out += "<th class=\"n\">" + usage::month_text(m) + "</th>";
    out += "<th class=\"n\">Total</th></tr></thead><tbody>\n";

    std::map<int64_t, std::pair<double, int64_t>> named_sum;  // by month: audio, ticks
    for (const usage::Row& row : f.billing_rows.result.rows) {
        out += "<tr data-b=\"client\"><th>";
        append_html(out, row.keys[0].number < 0 ? "(none)" : key_shown(f.billing_rows, row, 0));
        out += "</th>";
        for (const int64_t m : f.billing_months) {
            const std::string month = usage::month_text(m);
            const auto at = cells.find({row.keys[0].number, m});
            if (at == cells.end()) {
                derived_cell(out, month, 0, 0);
                continue;
            }
            figure_cell(out, month, f.billing_cells, *at->second, RowKind::group, false);
            named_sum[m].first += f.billing_cells.number(*at->second, Measure::audio);
            named_sum[m].second +=
                static_cast<int64_t>(f.billing_cells.number(*at->second, Measure::ticks));
        }
        figure_cell(out, "total", f.billing_rows, row, RowKind::group, true);
        out += "</tr>\n";
    }
    if (f.billing_rows.result.other) {
        out += "<tr data-b=\"other\"><th>(other)</th>";
        for (const int64_t m : f.billing_months) {
            const auto column = columns.find(m);
            const double audio =
                column == columns.end()
                    ? 0
                    : f.billing_columns.number(*column->second, Measure::audio) - named_sum[m].first;
            const int64_t ticks =
                column == columns.end()
                    ? 0
                    : static_cast<int64_t>(
                          f.billing_columns.number(*column->second, Measure::ticks)) -
                          named_sum[m].second;
            // The difference of two sums may leave a rounding crumb where there is nothing.
            derived_cell(out, usage::month_text(m), std::abs(audio) < 1e-9 ? 0 : audio, ticks);
        }
        figure_cell(out, "total", f.billing_rows, *f.billing_rows.result.other, RowKind::other,
                    true);
        out += "</tr>\n";
    }
    out += "<tr class=\"sum\" data-b=\"total\"><th>Total</th>";
    for (const int64_t m : f.billing_months) {
        const auto column = columns.find(m);
        if (column == columns.end()) {
            derived_cell(out, usage::month_text(m), 0, 0);
        } else {
            figure_cell(out, usage::month_text(m), f.billing_columns, *column->second,
                        RowKind::group, true);
        }
    }
    figure_cell(out, "total", f.billing_rows, f.billing_rows.result.total, RowKind::total, true);
    out += "</tr>\n</tbody></table></div>\n</section>\n";
}

void append_clients_moving(std::string& out, const Figures& f) {
    out += "<section id=\"clients-moving\">\n<h2>New and stopped clients</h2>\n";
    if (!f.latest_month) {
        out += "<p class=\"muted\">No connection with a valid date was selected.</p>\n</section>\n";
        return;
    }
    const std::string latest = usage::month_text(*f.latest_month);
    const std::string before = usage::month_text(*f.latest_month - 1);
    out += "<div class=\"pair\"><div><h3>New in " + latest + " (" +
           grouped(static_cast<int64_t>(f.new_clients.size())) +
           ")</h3><p class=\"muted\">First connection in " + latest + ".</p>\n";
    names(out, f.new_clients, "new");
    out += "</div><div><h3>Stopped after " + before + " (" +
           grouped(static_cast<int64_t>(f.stopped_clients.size())) +
           ")</h3><p class=\"muted\">Connected in " + before + ", not in " + latest + ".</p>\n";
    names(out, f.stopped_clients, "stopped");
    out += "</div></div>\n</section>\n";
}

}  // namespace ks::report::detail
