// The billing table (top clients by month, with row and column totals) and the clients that
// started or stopped in the latest month.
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

/// One cell: a `usage` row's figures when it is one, else a sum (a total, the (other) row) or
/// nothing (a client without connections in a month), marked as derived.
void billing_cell(std::string& out, std::string_view column, const BillingCell& c,
                  const Grouping* g, bool sum) {
    // The flag sum sets only the styling; whether the figures come from a `usage` row is decided
    // separately by c.row and g. A column total is both: styled as a sum, yet a row of the months
    // grouping.
    out += sum ? "<td class=\"n sum\" data-b-col=\"" : "<td class=\"n\" data-b-col=\"";
    out += column;
    // The span's tag stays open here, because either branch below adds its attributes before the
    // closing bracket is written.
    out += "\"><span";
    if (c.row && g) {
        append_figure(out, *g, *c.row, RowKind::group, Measure::audio);
    } else {
        // The exact value goes into data-v while the visible text is rounded to two decimals, so a
        // reader of the attributes loses nothing to rounding.
        out += " data-m=\"audio\" data-v=\"";
        usage::append_real(out, c.audio);
        out += "\"";
    }
    out += ">" + fixed(c.audio, 2) + "</span><br><span class=\"muted\"";
    if (c.row && g) {
        append_figure(out, *g, *c.row, RowKind::group, Measure::ticks);
    } else {
        out += " data-m=\"ticks\" data-v=\"" + std::to_string(c.ticks) + "\"";
    }
    out += ">" + grouped(c.ticks) + "</span></td>";
}

void billing_line(std::string& out, const Billing& b, const BillingLine& line,
                  std::string_view kind, std::string_view name, const Grouping* g) {
    // Cells are matched to months by position, so line.cells needs an entry for each of b.months,
    // even where a client had no connections. The name is written as it comes: a caller with a
    // name from the data has to escape it first.
    const bool total = kind == "total";
    out += total ? "<tr class=\"sum\" data-b=\"" : "<tr data-b=\"";
    out += kind;
    out += "\"><th>";
    out += name;
    out += "</th>";
    for (size_t m = 0; m < b.months.size(); ++m)
        billing_cell(out, usage::month_text(b.months[m]), line.cells[m], g, total);
    // A line's total adds up several months and so is no single row of the grouping passed in;
    // without a grouping it is written as a plain sum.
    billing_cell(out, "total", line.total, nullptr, true);
    out += "</tr>\n";
}

void names(std::string& out, const std::vector<std::string>& list, std::string_view kind) {
    out += "<ul class=\"names\" data-clients=\"";
    out += kind;
    // The count is that of the full list, also when fewer names are written below.
    out += "\" data-count=\"" + std::to_string(list.size()) + "\">";
    for (size_t i = 0; i < list.size() && i < most_names; ++i) {
        out += "<li>";
        append_html(out, list[i]);
        out += "</li>";
    }
    out += "</ul>\n";
    // With 230 names, 200 are listed and this line says "and 30 more."
    if (list.size() > most_names)
        out += "<p class=\"muted\">and " + grouped(static_cast<int64_t>(list.size() - most_names)) +
               " more.</p>\n";
}

}  // namespace

void append_billing(std::string& out, const Figures& f) {
    out +=
        "<section id=\"billing\">\n<h2>Billing: audio hours and ticks per client and month</h2>\n";
    const Billing& b = f.billing_table;
    // Without months there would be a table with no month columns, so a note takes its place and
    // the section is closed here.
    if (b.months.empty()) {
        out += "<p class=\"muted\">No connection with a valid date was selected.</p>\n</section>\n";
        return;
    }
    // The number is that of the months present in the table, which can be lower than the number
    // asked for.
    out += "<p class=\"muted\">Each cell: audio hours, then ticks. The latest " +
           std::to_string(b.months.size()) +
           " months; the clients with most audio in them, the others summed as (other).</p>\n";
    out += "<div class=\"scroll\"><table id=\"billing-table\"><thead><tr><th>Client</th>";
    for (const int64_t m : b.months)
        out += "<th class=\"n\">" + usage::month_text(m) + "</th>";
    out += "<th class=\"n\">Total</th></tr></thead><tbody>\n";
    // The escaped name is a temporary string that lives until the call returns, which is long
    // enough for the string_view parameter.
    for (const BillingLine& line : b.clients)
        billing_line(out, b, line, "client", line.no_client ? "(none)" : escape_html(line.client),
                     &f.billing);
    // The (other) cells are sums over several clients, so no grouping is passed.
    if (b.other) billing_line(out, b, *b.other, "other", "(other)", nullptr);
    // The column totals are rows of the months grouping, not of the billing grouping; passing
    // f.billing here would label them with the wrong question.
    billing_line(out, b, b.total, "total", "Total", &f.months);
    out += "</tbody></table></div>\n</section>\n";
}

void append_clients_moving(std::string& out, const Figures& f) {
    out += "<section id=\"clients-moving\">\n<h2>New and stopped clients</h2>\n";
    // Both lists are defined relative to the latest month, so without one neither has a meaning.
    if (!f.latest_month) {
        out += "<p class=\"muted\">No connection with a valid date was selected.</p>\n</section>\n";
        return;
    }
    const std::string latest = usage::month_text(*f.latest_month);
    // Month numbers run on across years, so subtracting 1 is enough: January 2024 is 2024 * 12 + 0
    // = 24288, and 24287 is 2023 * 12 + 11, December 2023.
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
