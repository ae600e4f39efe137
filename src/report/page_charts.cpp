// The sections drawn as charts, each with a table of the same figures beside it: months, top
// clients and addresses, the load by hour and weekday, the durations.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>

#include "report/html_escape.hpp"
#include "report/number_format.hpp"
#include "report/page_parts.hpp"
#include "report/svg_chart.hpp"
#include "usage/date_hour.hpp"

namespace ks::report::detail {

namespace {

using usage::Measure;

// Each section is built from the finished figures in one pass: a chart structure is filled with
// bars or cells and their hover texts, drawn as SVG, and followed by a table read from the same
// rows or counts. The sections append to one output string and close their own tags, also when
// they stop early for lack of data. Small helpers write the repeated HTML, and month_axis supplies
// the gaps that the month charts show. These weekday names are indexed by the first index of the
// load counts, so their order is tied to it.
constexpr std::array<std::string_view, 7> weekdays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// The section element is left open: each caller writes the closing tag itself, on its early return
// as well as at its end. The id and heading go out unescaped, which suits the fixed texts passed
// here.
void open_section(std::string& out, std::string_view id, std::string_view heading) {
    out += "<section id=\"";
    out += id;
    out += "\">\n<h2>";
    out += heading;
    out += "</h2>\n";
}

// The drawing is inserted as finished markup, and the caption is not escaped either, so neither
// may be raw text from the data.
void figure(std::string& out, std::string_view caption, const std::string& svg) {
    out += "<figure><figcaption>";
    out += caption;
    out += "</figcaption>\n";
    out += svg;
    out += "</figure>\n";
}

// The number flag gives a heading the same class "n" as the number cells below it, so that the two
// are styled alike.
void th(std::string& out, std::string_view text, bool number = false) {
    out += number ? "<th class=\"n\">" : "<th>";
    out += text;
    out += "</th>";
}

BarChart month_chart(const Figures& f, std::string name, std::string axis, Measure m,
                     std::string bar_class, int height) {
    BarChart chart{std::move(name), std::move(axis), {}, {}, std::move(bar_class), 720, height};
    // The axis also holds months without a row. They get a bar of height 0 and a hover that says
    // so, which keeps the spacing of the bars true to time.
    for (const auto& [number, row] : month_axis(f.months.result.rows)) {
        const std::string month = usage::key_text(usage::Key::month, usage::KeyValue{number, {}});
        if (row)
            chart.bars.push_back(
                {month, f.months.number(*row, m), month + ": " + shown(f.months, *row, m)});
        else
            chart.bars.push_back({month, 0, month + ": no connections"});
    }
    return chart;
}

/// A ranked list as bars for the top rows and (other), and a table of the given measures.
void ranked(std::string& out, const Grouping& g, const Ranked& r, std::string_view what,
            std::string_view key_heading, Measure bar_measure, std::string_view bar_axis,
            std::string_view bar_class,
            const std::vector<std::pair<Measure, std::string_view>>& columns,
            const std::function<std::string(const usage::Row&)>& share) {
    BarChart chart{
        std::string(what), std::string(bar_axis), {}, {}, std::string(bar_class), 520, 0};
    // The bar's length comes from the raw number, the hover from the formatted cell, so both
    // describe the same figure at different precision.
    const auto bar = [&](const usage::Row& row, const std::string& label) {
        chart.bars.push_back(
            {label, g.number(row, bar_measure),
             label + ": " + shown(g, row, bar_measure) + " " + std::string(bar_axis)});
    };
    // A negative key number marks the row of connections without a client or address, which has no
    // name to show.
    const auto name_of = [&](const usage::Row& row) {
        return row.keys[0].number < 0 ? std::string("(none)") : key_shown(g, row, 0);
    };
    // The rows are already sorted largest first, so the top ones are simply the first r.shown;
    // that count must not exceed the number of rows.
    for (size_t i = 0; i < r.shown; ++i)
        bar(g.result.rows[i], name_of(g.result.rows[i]));
    // (other) comes last whatever its size, so it can be longer than the bars above it.
    if (r.other) bar(*r.other, "(other)");
    out += "<div class=\"pair\">\n";
    figure(out, what, horizontal_bars(chart));
    out += "<div class=\"scroll\"><table><thead><tr>";
    th(out, key_heading);
    for (const auto& column : columns)
        th(out, column.second, true);
    th(out, "Share", true);
    out += "</tr></thead><tbody>\n";
    // Only a group row has a key of its own to name. The (other) and total rows are sums and get
    // fixed labels, so their keys are not read.
    const auto row_html = [&](const usage::Row& row, RowKind kind) {
        out += kind == RowKind::total ? "<tr class=\"sum\"><td>" : "<tr><td>";
        if (kind == RowKind::group) {
            // Client names come from the data and are escaped here, unlike the fixed labels below.
            append_html(out, name_of(row));
        } else {
            out += kind == RowKind::other ? "(other)" : "(total)";
        }
        out += "</td>";
        for (const auto& column : columns)
            append_figure_cell(out, g, row, kind, column.first);
        out += "<td class=\"n\">" + share(row) + "</td></tr>\n";
    };
    for (size_t i = 0; i < r.shown; ++i)
        row_html(g.result.rows[i], RowKind::group);
    if (r.other) row_html(*r.other, RowKind::other);
    // The total is the answer's own, over all rows and not just those listed, so it is written
    // whether or not there is an (other) row.
    row_html(g.result.total, RowKind::total);
    out += "</tbody></table></div>\n</div>\n";
}

}  // namespace

// Rows have to come in ascending month order. Between two rows the missing months are added with a
// null pointer: rows for 24288 and 24291 give 24288, 24289 (null), 24290 (null), 24291. Nothing is
// added before the first row or after the last. The pointers refer into `rows`, which must outlive
// the result and not be changed meanwhile.
std::vector<std::pair<int64_t, const usage::Row*>> month_axis(const std::vector<usage::Row>& rows) {
    std::vector<std::pair<int64_t, const usage::Row*>> axis;
    for (const usage::Row& row : rows) {
        const int64_t month = row.keys[0].number;
        // The first row finds the axis empty and skips the loop; otherwise the gap would have no
        // month to start from.
        while (!axis.empty() && axis.back().first + 1 < month)
            axis.emplace_back(axis.back().first + 1, nullptr);
        axis.emplace_back(month, &row);
    }
    return axis;
}

void append_months(std::string& out, const Figures& f) {
    open_section(out, "months", "Per month");
    // With no rows, the charts would have no bars and the table only a total, so a note is written
    // and the section closed.
    if (f.months.result.rows.empty()) {
        out += "<p class=\"muted\">No connection with a valid date was selected.</p>\n</section>\n";
        return;
    }
    out += "<div class=\"pair\">\n<div>\n";
    figure(out, "Audio hours per month",
           vertical_bars(
               month_chart(f, "Audio hours per month", "hours", Measure::audio, "bar", 200)));
    figure(out, "Connections per month",
           vertical_bars(month_chart(f, "Connections per month", "connections",
                                     Measure::connections, "bar-alt", 150)));
    figure(out, "Failure rate per month",
           vertical_bars(month_chart(f, "Failure rate per month", "% failed", Measure::failed_pct,
                                     "bar-warn", 150)));
    out += "</div>\n<div class=\"scroll\"><table><thead><tr>";
    th(out, "Month");
    th(out, "Connections", true);
    th(out, "Failed", true);
    th(out, "Failure rate", true);
    th(out, "Audio hours", true);
    th(out, "Ticks", true);
    out += "</tr></thead><tbody>\n";
    // The order must match the headings above, since the cells are placed by position; the total
    // row uses the same list.
    const std::array measures{Measure::connections, Measure::failed, Measure::failed_pct,
                              Measure::audio, Measure::ticks};
    // The table lists only months that have a row, while the charts also show the empty ones
    // between them.
    for (const usage::Row& row : f.months.result.rows) {
        out += "<tr><td>" + key_shown(f.months, row, 0) + "</td>";
        for (const Measure m : measures)
            append_figure_cell(out, f.months, row, RowKind::group, m);
        out += "</tr>\n";
    }
    out += "<tr class=\"sum\"><td>(total)</td>";
    for (const Measure m : measures)
        append_figure_cell(out, f.months, f.months.result.total, RowKind::total, m);
    out += "</tr>\n</tbody></table></div>\n</div>\n</section>\n";
}

void append_top(std::string& out, const Figures& f) {
    open_section(out, "top", "Top clients and IP addresses");
    // The share of audio is a measure of the clients' query itself, so it is taken from the row
    // and not worked out here.
    ranked(out, f.clients, f.top_clients, "Top clients by audio hours", "Client", Measure::audio,
           "hours", "bar", {{Measure::audio, "Audio hours"}, {Measure::connections, "Connections"}},
           [&](const usage::Row& row) { return shown(f.clients, row, Measure::audio_pct); });
    // The share of connections is worked out here from the grouping's total: 25 of 200 gives
    // 12.5%. A total of 0 would make the division meaningless, so a dash is shown then.
    const double all = f.ips.number(f.ips.result.total, Measure::connections);
    ranked(out, f.ips, f.top_ips, "Top IP addresses by connections", "IP address",
           Measure::connections, "connections", "bar-alt", {{Measure::connections, "Connections"}},
           [&](const usage::Row& row) {
               return all > 0 ? fixed(f.ips.number(row, Measure::connections) / all * 100, 1) + "%"
                              : std::string("-");
           });
    out += "</section>\n";
}

void append_load(std::string& out, const Figures& f) {
    open_section(out, "load", "Load by hour of day and weekday");
    HeatMap map{"Connections by hour of day and weekday", {}, {}, {}, {}};
    // Both grids get their full size of 7 days by 24 hours first, because the loops below assign
    // by index.
    map.values.assign(7, std::vector<double>(24, 0));
    map.hovers.assign(7, std::vector<std::string>(24));
    for (size_t d = 0; d < 7; ++d) {
        map.row_labels.emplace_back(weekdays[d]);
        for (size_t h = 0; h < 24; ++h) {
            map.values[d][h] = static_cast<double>(f.load[d][h]);
            // Hours under 10 get a leading zero in the hover, as in "Mon 07h"; the column labels
            // stay without one.
            map.hovers[d][h] = std::string(weekdays[d]) + " " + (h < 10 ? "0" : "") +
                               std::to_string(h) + "h: " + grouped(f.load[d][h]) + " connections";
        }
    }
    for (size_t h = 0; h < 24; ++h)
        map.column_labels.push_back(std::to_string(h));
    figure(out, "Connections by hour of day (columns) and weekday (rows)", heat_map(map));
    out += "<div class=\"scroll\"><table class=\"small\"><thead><tr>";
    th(out, "Weekday");
    for (size_t h = 0; h < 24; ++h)
        th(out, std::to_string(h), true);
    out += "</tr></thead><tbody>\n";
    for (size_t d = 0; d < 7; ++d) {
        out += "<tr><th>" + std::string(weekdays[d]) + "</th>";
        // Each cell carries its weekday, hour and plain count as attributes, so it can be matched
        // to a `usage` answer without undoing the commas of the visible text. Hours with a count
        // of 0 are written too.
        for (size_t h = 0; h < 24; ++h)
            out += "<td class=\"n\" data-g=\"load\" data-row=\"group\" data-k-weekday=\"" +
                   std::string(weekdays[d]) + "\" data-k-hour-of-day=\"" + std::to_string(h) +
                   "\" data-m=\"connections\" data-v=\"" + std::to_string(f.load[d][h]) + "\">" +
                   grouped(f.load[d][h]) + "</td>";
        out += "</tr>\n";
    }
    out += "</tbody></table></div>\n</section>\n";
}

void append_durations(std::string& out, const Figures& f) {
    open_section(out, "durations", "Connection durations");
    const DurationFigures& d = f.durations;
    const DurationHistogram& h = d.histogram;
    // An empty histogram means that there was no duration; past this point there is at least one
    // bin, so the last bin exists.
    if (h.counts.empty()) {
        out += "<p class=\"muted\">No duration was selected.</p>\n</section>\n";
        return;
    }
    BarChart chart{"Connections by duration", "connections", {}, {}, "bar", 720, 220};
    // Bins narrower than a second need a decimal, or neighbouring edges would read the same: with
    // a width of 0.5 they are 0.0, 0.5, 1.0.
    const int decimals = h.width < 1 ? 1 : 0;
    std::vector<std::string> ranges;
    for (size_t b = 0; b < h.counts.size(); ++b) {
        const double from = static_cast<double>(b) * h.width;
        // The last bin has no upper edge and takes in all that is longer. With a width of 10 and 6
        // bins, bin 3 reads "30 to 40 s" and bin 5 "50 s and more".
        const bool last = b + 1 == h.counts.size();
        ranges.push_back(last ? fixed(from, decimals) + " s and more"
                              : fixed(from, decimals) + " to " + fixed(from + h.width, decimals) +
                                    " s");
        // The bar is labelled with the lower edge of its bin alone; the hover gives the full
        // range.
        chart.bars.push_back({fixed(from, decimals), static_cast<double>(h.counts[b]),
                              ranges.back() + ": " + grouped(h.counts[b]) + " connections"});
    }
    // One list serves both the markers on the chart and the table of percentiles, so that the two
    // show the same values.
    const std::array<std::tuple<Measure, std::string_view, std::optional<double>>, 4> marks{{
        {Measure::p50, "p50", d.p50},
        {Measure::p90, "p90", d.p90},
        {Measure::p99, "p99", d.p99},
        {Measure::max, "longest", d.max},
    }};
    for (const auto& [m, name, value] : marks) {
        // The longest duration is left to the table; it gets no marker, and neither does a
        // percentile that is absent.
        if (!value || m == Measure::max) continue;
        // Markers are placed in units of bins, not seconds: 45 s with a width of 10 stands at 4.5,
        // the middle of bin 4. The last bin is open-ended, so a longer value is held at the right
        // edge of the chart.
        chart.markers.push_back(
            {std::min(*value / h.width, static_cast<double>(h.counts.size())), std::string(name)});
    }
    out += "<div class=\"pair\">\n";
    figure(out, "Connections by duration (seconds), with p50, p90 and p99 marked",
           vertical_bars(chart));
    out += "<div><table class=\"small\"><thead><tr>";
    th(out, "Percentile");
    th(out, "Seconds", true);
    out += "</tr></thead><tbody>\n";
    for (const auto& [m, name, value] : marks) {
        // A missing value becomes an empty cell, so its row is still written and the table keeps
        // its four rows.
        const usage::Cell cell =
            value ? usage::Cell{usage::Cell::Kind::number, 0, *value} : usage::Cell{};
        out += "<tr><td>";
        out += name;
        out += "</td><td class=\"n\"";
        // The attributes go inside the td tag left open just above; the next line closes it.
        append_value(out, "durations", m, cell);
        out += ">" + shown_cell(cell, m, usage::Unit::second) + "</td></tr>\n";
    }
    out += "</tbody></table>\n<table class=\"small\"><thead><tr>";
    th(out, "Duration");
    th(out, "Connections", true);
    out += "</tr></thead><tbody>\n";
    // The ranges were filled in the same order as the bins, one for each, so b indexes both. The
    // table thus repeats the wording of the chart's hovers.
    for (size_t b = 0; b < h.counts.size(); ++b)
        out += "<tr><td>" + ranges[b] + "</td><td class=\"n\" data-bin=\"" + std::to_string(b) +
               "\" data-v=\"" + std::to_string(h.counts[b]) + "\">" + grouped(h.counts[b]) +
               "</td></tr>\n";
    out += "</tbody></table></div>\n</div>\n</section>\n";
}

}  // namespace ks::report::detail
