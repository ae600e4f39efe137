// The page's figures from `usage` answers over the loaded tables.
#include "report/figures.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "report/axis_ticks.hpp"
#include "usage/aggregation.hpp"
#include "usage/date_hour.hpp"

namespace ks::report {

namespace {

using usage::Key;
using usage::Measure;
using usage::Unit;

/// The month number (year * 12 + month - 1) of an hour number.
int64_t month_of_hour(int64_t hour_num) {
    const usage::CivilDate date = usage::civil_date(hour_num >= 0 ? hour_num / 24
                                                                  : (hour_num - 23) / 24);
    return date.year * 12 + date.month - 1;
}

struct Ask {
    std::vector<Key> keys;
    std::vector<Measure> measures;
    Unit unit = Unit::hour;
    std::optional<Measure> sort;
    std::optional<size_t> top;

    Ask(std::vector<Key> k, std::vector<Measure> m, Unit u = Unit::hour,
        std::optional<Measure> by = std::nullopt, std::optional<size_t> most = std::nullopt)
        : keys(std::move(k)), measures(std::move(m)), unit(u), sort(by), top(most) {}
};

usage::Query query_of(const usage::Query& selection, const Ask& ask) {
    usage::Query q = selection;
    q.keys = ask.keys;
    q.measures = ask.measures;
    q.unit = ask.unit;
    q.sort = ask.sort;
    q.top = ask.top;
    q.format = usage::Format::json;
    return q;
}

Grouping answer(std::string name, usage::Query query, const std::vector<Table>& tables,
                int64_t dropped) {
    Grouping g{std::move(name), std::move(query), {}};
    usage::Aggregation aggregation(g.query);
    for (const Table& table : tables)
        aggregation.add(table);
    aggregation.add_dropped(dropped);
    g.result = aggregation.finish();
    return g;
}

/// The selection narrowed to the months from `first` to `last` (month numbers), within its own
/// bounds.
usage::Query within_months(const usage::Query& selection, int64_t first, int64_t last) {
    usage::Query q = selection;
    const int64_t since = usage::hour_number(usage::day_number(first / 12, first % 12 + 1, 1), 0);
    const int64_t after = usage::hour_number(
        usage::day_number((last + 1) / 12, (last + 1) % 12 + 1, 1), 0);
    if (!q.since || *q.since < since) {
        q.since = since;
        q.since_text = usage::month_text(first);
    }
    if (!q.until || *q.until > after - 1) {
        q.until = after - 1;
        q.until_text = usage::month_text(last);
    }
    return q;
}

std::string place_text(const std::vector<std::string>& files, const RowPlace& place,
                       const std::vector<uint64_t>& dropped_lines) {
    // Line 1 is the header; a row's line moves down past every line dropped before it. A
    // quoted field over several lines is not counted.
    uint64_t line = place.row + 2;
    for (const uint64_t d : dropped_lines)
        if (d <= line) ++line;
    return "line " + std::to_string(line) + " of " +
           (place.table < files.size() ? files[place.table] : std::string("?"));
}

/// The line numbers in dropped-line warnings ("Skipping line N: ...") of the first table.
std::vector<uint64_t> dropped_line_numbers(const std::vector<std::string>& dropped) {
    std::vector<uint64_t> lines;
    constexpr std::string_view prefix = "Skipping line ";
    for (const std::string& w : dropped) {
        if (w.compare(0, prefix.size(), prefix) != 0) continue;
        lines.push_back(std::stoull(w.substr(prefix.size())));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

void find_new_and_stopped(Figures& f) {
    if (!f.latest_month) return;
    const int64_t latest = *f.latest_month;
    for (const usage::Row& row : f.client_spans.result.rows) {
        const usage::Cell first = f.client_spans.cell(row, Measure::first);
        const usage::Cell last = f.client_spans.cell(row, Measure::last);
        if (first.kind != usage::Cell::Kind::date_hour || row.keys[0].number < 0) continue;
        if (month_of_hour(first.count) == latest) f.new_clients.push_back(row.keys[0].text);
        if (month_of_hour(last.count) == latest - 1) f.stopped_clients.push_back(row.keys[0].text);
    }
}

}  // namespace

usage::Cell Grouping::cell(const usage::Row& row, Measure measure) const {
    for (size_t m = 0; m < query.measures.size(); ++m)
        if (query.measures[m] == measure && m < row.values.size()) return row.values[m];
    return {};
}

double Grouping::number(const usage::Row& row, Measure measure) const {
    const usage::Cell c = cell(row, measure);
    switch (c.kind) {
        case usage::Cell::Kind::count:
        case usage::Cell::Kind::date_hour:
            return static_cast<double>(c.count);
        case usage::Cell::Kind::number:
            return c.number;
        case usage::Cell::Kind::none:
            break;
    }
    return 0;
}

KeptColumns wanted_columns() {
    usage::Query widest;
    widest.keys = {Key::client, Key::ip, Key::month};
    widest.measures = {Measure::failed, Measure::audio, Measure::first};
    return usage::kept_columns(widest);
}

Figures build_figures(const ReportQuery& query, const std::vector<Table>& tables,
                      const std::vector<std::string>& files,
                      const std::vector<std::string>& dropped) {
    Figures f;
    f.files = files;
    for (const Table& t : tables)
        f.rows_read += static_cast<int64_t>(t.rows);
    const usage::Query& s = query.selection;
    const auto n_dropped = static_cast<int64_t>(dropped.size());
    const auto ask = [&](std::string name, const Ask& a) {
        return answer(std::move(name), query_of(s, a), tables, n_dropped);
    };

    f.total = ask("total", {{},
                            {Measure::connections, Measure::failed, Measure::failed_pct,
                             Measure::audio, Measure::ticks, Measure::clients, Measure::ips,
                             Measure::first, Measure::last}});
    f.months = ask("months", {{Key::month},
                              {Measure::connections, Measure::failed, Measure::failed_pct,
                               Measure::audio, Measure::ticks}});
    f.clients = ask("clients", {{Key::client},
                                {Measure::audio, Measure::audio_pct, Measure::connections},
                                Unit::hour, Measure::audio, query.top});
    f.ips = ask("ips", {{Key::ip},
                        {Measure::connections, Measure::audio},
                        Unit::hour,
                        Measure::connections,
                        query.top});
    f.load = ask("load", {{Key::weekday, Key::hour_of_day}, {Measure::connections}});
    f.durations = ask("durations", {{},
                                    {Measure::connections, Measure::p50, Measure::p90,
                                     Measure::p99, Measure::max},
                                    Unit::second});
    f.client_spans = ask("client_spans", {{Key::client}, {Measure::first, Measure::last}});

    const usage::Cell last = f.total.cell(f.total.result.total, Measure::last);
    if (last.kind == usage::Cell::Kind::date_hour) {
        f.latest_month = month_of_hour(last.count);
        const int64_t first_month = *f.latest_month - static_cast<int64_t>(query.months) + 1;
        for (int64_t m = first_month; m <= *f.latest_month; ++m)
            f.billing_months.push_back(m);
        const usage::Query in_range = within_months(s, first_month, *f.latest_month);
        const auto ask_in_range = [&](std::string name, const Ask& a) {
            return answer(std::move(name), query_of(in_range, a), tables, n_dropped);
        };
        f.billing_rows = ask_in_range("billing_rows", {{Key::client},
                                                       {Measure::audio, Measure::ticks},
                                                       Unit::hour,
                                                       Measure::audio,
                                                       query.top});
        f.billing_cells = ask_in_range("billing_cells",
                                       {{Key::client, Key::month}, {Measure::audio, Measure::ticks}});
        f.billing_columns =
            ask_in_range("billing_columns", {{Key::month}, {Measure::audio, Measure::ticks}});
    }
    find_new_and_stopped(f);

    // Bins up to the 99th percentile, the tail in the last bin, so that a few hour-long
    // connections do not squash every other bar into the first.
    const double p99 = f.durations.number(f.durations.result.total, Measure::p99);
    const double width = round_step(p99 / 20);
    const size_t bins =
        p99 > 0 ? static_cast<size_t>(std::ceil(p99 / width * (1 - 1e-12))) + 1 : 0;
    const DurationPass pass = duration_pass(s, tables, width, bins);
    f.histogram = pass.histogram;

    const std::vector<uint64_t> dropped_lines = dropped_line_numbers(dropped);
    f.dropped.count = n_dropped;
    if (!dropped.empty()) f.dropped.first = dropped.front();
    f.bad_dates.count = f.months.result.bad_date_rows;
    if (pass.first_bad_date) f.bad_dates.first = place_text(files, *pass.first_bad_date, dropped_lines);
    f.left_out.count = f.total.result.left_out_durations;
    if (pass.first_left_out) f.left_out.first = place_text(files, *pass.first_left_out, dropped_lines);
    return f;
}

std::vector<std::string> usage_words(const usage::Query& q) {
    std::vector<std::string> words;
    const auto list = [](const auto& items, auto name) {
        std::string text;
        for (const auto& item : items) {
            if (!text.empty()) text += ",";
            text += name(item);
        }
        return text;
    };
    if (!q.keys.empty()) words.insert(words.end(), {"--by", list(q.keys, [](Key k) {
                                                        return std::string(usage::key_name(k));
                                                    })});
    words.insert(words.end(), {"--metrics", list(q.measures, [](Measure m) {
                                   return std::string(usage::measure_name(m));
                               })});
    words.insert(words.end(), {"--unit", std::string(usage::unit_name(q.unit))});
    if (q.sort) words.insert(words.end(), {"--sort", std::string(usage::measure_name(*q.sort))});
    if (q.top) words.insert(words.end(), {"--top", std::to_string(*q.top)});
    if (q.since) words.insert(words.end(), {"--since", q.since_text});
    if (q.until) words.insert(words.end(), {"--until", q.until_text});
    if (q.year) words.insert(words.end(), {"--year", std::to_string(*q.year)});
    if (q.month) words.insert(words.end(), {"--month", std::to_string(*q.month)});
    if (q.day) words.insert(words.end(), {"--day", std::to_string(*q.day)});
    for (const std::string& c : q.clients)
        words.insert(words.end(), {"--client", c});
    for (const std::string& ip : q.ips)
        words.insert(words.end(), {"--ip", ip});
    words.insert(words.end(), {"--ticks", std::to_string(q.tick)});
    return words;
}

}  // namespace ks::report
