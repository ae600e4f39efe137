// The sections drawn as charts, each with a table of the same figures beside it: months, top
// clients and addresses, the load by hour and weekday, the durations.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "report/html_escape.hpp"
#include "report/number_format.hpp"
#include "report/page_parts.hpp"
#include "report/svg_chart.hpp"
#include "usage/date_hour.hpp"

namespace ks::report::detail {

namespace {

using usage::Measure;

constexpr std::array<std::string_view, 7> weekdays{"Mon", "Tue", "Wed", "Thu",
                                                   "Fri", "Sat", "Sun"};

void open_section(std::string& out, std::string_view id, std::string_view heading) {
    out += "<section id=\"";
    out += id;
    out += "\">\n<h2>";
    out += heading;
    out += "</h2>\n";
}

void figure(std::string& out, std::string_view caption, const std::string& svg) {
    out += "<figure><figcaption>";
    out += caption;
    out += "</figcaption>\n";
    out += svg;
    out += "</figure>\n";
}

void th(std::string& out, std::string_view text, bool number = false) {
    out += number ? "<th class=\"n\">" : "<th>";
    out += text;
    out += "</th>";
}

BarChart month_chart(const Figures& f, std::string name, std::string axis, Measure m,
                     std::string bar_class, int height) {
    BarChart chart{std::move(name), std::move(axis), {}, {}, std::move(bar_class), 720, height};
    for (const usage::Row& row : f.months.result.rows) {
        const std::string month = key_shown(f.months, row, 0);
        chart.bars.push_back(
            {month, f.months.number(row, m), month + ": " + shown(f.months, row, m)});
    }
    return chart;
}

/// A ranked list as bars for the top rows and (other), and a table of the given measures.
void ranked(std::string& out, const Grouping& g, std::string_view what, Measure bar_measure,
            std::string_view bar_axis, std::string_view bar_class,
            const std::vector<std::pair<Measure, std::string_view>>& columns,
            const std::function<std::string(const usage::Row&)>& share) {
    BarChart chart{std::string(what), std::string(bar_axis), {}, {}, std::string(bar_class), 520,
                   0};
    const auto bar = [&](const usage::Row& row, std::string label) {
        chart.bars.push_back({label, g.number(row, bar_measure),
                              label + ": " + shown(g, row, bar_measure) + " " +
                                  std::string(bar_axis)});
    };
    for (const usage::Row& row : g.result.rows)
        bar(row, row.keys[0].number < 0 ? "(none)" : key_shown(g, row, 0));
    if (g.result.other) bar(*g.result.other, "(other)");
    out += "<div class=\"pair\">\n";
    figure(out, what, horizontal_bars(chart));
    out += "<div class=\"scroll\"><table><thead><tr>";
    th(out, std::string(usage::key_name(g.query.keys[0])) == "client" ? "Client" : "IP address");
    for (const auto& [m, name] : columns)
        th(out, name, true);
    th(out, "Share", true);
    out += "</tr></thead><tbody>\n";
    const auto row_html = [&](const usage::Row& row, RowKind kind, std::string_view label) {
        out += kind == RowKind::total ? "<tr class=\"sum\"><td>" : "<tr><td>";
        if (kind == RowKind::group) {
            append_html(out, key_shown(g, row, 0));
        } else {
            out += label;
        }
        out += "</td>";
        for (const auto& column : columns)
            append_figure_cell(out, g, row, kind, column.first);
        out += "<td class=\"n\">" + share(row) + "</td></tr>\n";
    };
    for (const usage::Row& row : g.result.rows)
        row_html(row, RowKind::group, {});
    if (g.result.other) row_html(*g.result.other, RowKind::other, "(other)");
    row_html(g.result.total, RowKind::total, "(total)");
    out += "</tbody></table></div>\n</div>\n";
}

}  // namespace

void append_months(std::string& out, const Figures& f) {
    open_section(out, "months", "Per month");
    if (f.months.result.rows.empty()) {
        out += "<p class=\"muted\">No connection with a valid date was selected.</p>\n</section>\n";
        return;
    }
    out += "<div class=\"pair\">\n<div>\n";
    figure(out, "Audio hours per month",
           vertical_bars(month_chart(f, "Audio hours per month", "hours", Measure::audio, "bar",
                                     200)));
    figure(out, "Connections per month",
           vertical_bars(month_chart(f, "Connections per month", "connections",
                                     Measure::connections, "bar-alt", 150)));
    figure(out, "Failure rate per month",
           vertical_bars(month_chart(f, "Failure rate per month", "% failed",
                                     Measure::failed_pct, "bar-warn", 150)));
    out += "</div>\n<div class=\"scroll\"><table><thead><tr>";
    th(out, "Month");
    th(out, "Connections", true);
    th(out, "Failed", true);
    th(out, "Failure rate", true);
    th(out, "Audio hours", true);
    th(out, "Ticks", true);
    out += "</tr></thead><tbody>\n";
    const std::array measures{Measure::connections, Measure::failed, Measure::failed_pct,
                              Measure::audio, Measure::ticks};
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
    ranked(out, f.clients, "Top clients by audio hours", Measure::audio, "hours", "bar",
           {{Measure::audio, "Audio hours"}, {Measure::connections, "Connections"}},
           [&](const usage::Row& row) { return shown(f.clients, row, Measure::audio_pct); });
    const double all = f.ips.number(f.ips.result.total, Measure::connections);
    ranked(out, f.ips, "Top IP addresses by connections", Measure::connections, "connections",
           "bar-alt", {{Measure::connections, "Connections"}, {Measure::audio, "Audio hours"}},
           [&](const usage::Row& row) {
               return all > 0 ? fixed(f.ips.number(row, Measure::connections) / all * 100, 1) + "%"
                              : std::string("-");
           });
    out += "</section>\n";
}

void append_load(std::string& out, const Figures& f) {
    open_section(out, "load", "Load by hour of day and weekday");
    HeatMap map{"Connections by hour of day and weekday", {}, {}, {}, {}};
    map.values.assign(7, std::vector<double>(24, 0));
    map.hovers.assign(7, std::vector<std::string>(24));
    std::vector<std::vector<const usage::Row*>> rows(7, std::vector<const usage::Row*>(24));
    for (const usage::Row& row : f.load.result.rows) {
        const auto d = static_cast<size_t>(row.keys[0].number % 7);
        const auto h = static_cast<size_t>(row.keys[1].number % 24);
        rows[d][h] = &row;
        map.values[d][h] = f.load.number(row, Measure::connections);
    }
    for (size_t d = 0; d < 7; ++d) {
        map.row_labels.emplace_back(weekdays[d]);
        for (size_t h = 0; h < 24; ++h)
            map.hovers[d][h] = std::string(weekdays[d]) + " " + (h < 10 ? "0" : "") +
                               std::to_string(h) + "h: " +
                               grouped(static_cast<int64_t>(map.values[d][h])) + " connections";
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
        for (size_t h = 0; h < 24; ++h) {
            if (rows[d][h]) {
                append_figure_cell(out, f.load, *rows[d][h], RowKind::group, Measure::connections);
            } else {
                out += "<td class=\"n\">0</td>";
            }
        }
        out += "</tr>\n";
    }
    out += "</tbody></table></div>\n</section>\n";
}

void append_durations(std::string& out, const Figures& f) {
    open_section(out, "durations", "Connection durations");
    const DurationHistogram& h = f.histogram;
    const usage::Row& total = f.durations.result.total;
    if (h.counts.empty()) {
        out += "<p class=\"muted\">No duration was selected.</p>\n</section>\n";
        return;
    }
    BarChart chart{"Connections by duration", "connections", {}, {}, "bar", 720, 220};
    const int decimals = h.width < 1 ? 1 : 0;
    for (size_t b = 0; b < h.counts.size(); ++b) {
        const double from = static_cast<double>(b) * h.width;
        const bool last = b + 1 == h.counts.size();
        const std::string range =
            last ? fixed(from, decimals) + " s and more"
                 : fixed(from, decimals) + " to " + fixed(from + h.width, decimals) + " s";
        chart.bars.push_back({fixed(from, decimals), static_cast<double>(h.counts[b]),
                              range + ": " + grouped(h.counts[b]) + " connections"});
    }
    for (const auto& [m, name] : std::array<std::pair<Measure, std::string_view>, 3>{
             {{Measure::p50, "p50"}, {Measure::p90, "p90"}, {Measure::p99, "p99"}}}) {
        const usage::Cell c = f.durations.cell(total, m);
        if (c.kind != usage::Cell::Kind::number) continue;
        chart.markers.push_back({std::min(c.number / h.width, static_cast<double>(h.counts.size())),
                                 std::string(name)});
    }
    out += "<div class=\"pair\">\n";
    figure(out, "Connections by duration (seconds), with p50, p90 and p99 marked",
           vertical_bars(chart));
    out += "<div><table class=\"small\"><thead><tr>";
    th(out, "Percentile");
    th(out, "Seconds", true);
    out += "</tr></thead><tbody>\n";
    for (const auto& [m, name] : std::array<std::pair<Measure, std::string_view>, 4>{
             {{Measure::p50, "p50 (median)"},
              {Measure::p90, "p90"},
              {Measure::p99, "p99"},
              {Measure::max, "longest"}}}) {
        out += "<tr><td>";
        out += name;
        out += "</td>";
        append_figure_cell(out, f.durations, total, RowKind::total, m);
        out += "</tr>\n";
    }
    out += "</tbody></table>\n<table class=\"small\"><thead><tr>";
    th(out, "Duration (s)");
    th(out, "Connections", true);
    out += "</tr></thead><tbody>\n";
    for (size_t b = 0; b < h.counts.size(); ++b) {
        out += "<tr><td>" + chart.bars[b].hover.substr(0, chart.bars[b].hover.find(':')) +
               "</td><td class=\"n\" data-bin=\"" + std::to_string(b) + "\" data-v=\"" +
               std::to_string(h.counts[b]) + "\">" + grouped(h.counts[b]) + "</td></tr>\n";
    }
    out += "</tbody></table></div>\n</div>\n</section>\n";
}

}  // namespace ks::report::detail
