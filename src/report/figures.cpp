// The page's figures from `usage` answers over the loaded tables.
#include "report/figures.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "parallel/run_workers.hpp"
#include "report/exact_quantiles.hpp"
#include "usage/accumulator.hpp"
#include "usage/aggregation.hpp"
#include "usage/date_hour.hpp"

namespace ks::report {

namespace {

using usage::Key;
using usage::Measure;
using usage::Unit;

/// The month number (year * 12 + month - 1) of an hour number.
int64_t month_of_hour(int64_t hour_num) {
    const int64_t day = hour_num >= 0 ? hour_num / 24 : (hour_num - 23) / 24;
    const usage::CivilDate date = usage::civil_date(day);
    return date.year * 12 + date.month - 1;
}

usage::Query query_of(const usage::Query& selection, std::vector<Key> keys,
                      std::vector<Measure> measures, std::optional<Measure> sort = std::nullopt,
                      Unit unit = Unit::hour) {
    usage::Query q = selection;
    q.keys = std::move(keys);
    q.measures = std::move(measures);
    q.unit = unit;
    q.sort = sort;
    q.format = usage::Format::json;
    return q;
}

Grouping answer(std::string name, usage::Query query, const std::vector<LoadedFile>& files) {
    Grouping g{std::move(name), std::move(query), {}};
    usage::Aggregation aggregation(g.query);
    int64_t dropped = 0;
    for (const LoadedFile& file : files) {
        aggregation.add(file.table);
        dropped += static_cast<int64_t>(file.dropped.size());
    }
    aggregation.add_dropped(dropped);
    g.result = aggregation.finish();
    return g;
}

/// Rows from `from` on summed into one: counts added, numbers added as usage adds durations.
usage::Row sum_rows(const std::vector<usage::Row>& rows, size_t from) {
    usage::Row sum;
    if (from >= rows.size()) return sum;
    const size_t width = rows[from].values.size();
    sum.values.resize(width);
    std::vector<usage::AudioSum> numbers(width);
    for (size_t r = from; r < rows.size(); ++r) {
        for (size_t m = 0; m < width; ++m) {
            const usage::Cell& c = rows[r].values[m];
            if (c.kind == usage::Cell::Kind::count) {
                sum.values[m].kind = c.kind;
                sum.values[m].count += c.count;
            } else if (c.kind == usage::Cell::Kind::number) {
                sum.values[m].kind = c.kind;
                numbers[m].add(c.number);
            }
        }
    }
    for (size_t m = 0; m < width; ++m)
        if (sum.values[m].kind == usage::Cell::Kind::number)
            sum.values[m].number = numbers[m].value();
    return sum;
}

/// The connections by address counted in the durations' pass, as the answer `usage` gives to
/// `query`: largest first, ties by the address's bytes, the rows without one first among equals.
Grouping by_address(usage::Query query, const DurationPass& pass) {
    Grouping g{"ips", std::move(query), {}};
    const auto row = [](int64_t number, std::string text, int64_t connections) {
        return usage::Row{{usage::KeyValue{number, std::move(text)}},
                          {usage::Cell{usage::Cell::Kind::count, connections, 0}}};
    };
    int64_t total = pass.without_address;
    if (pass.without_address > 0) g.result.rows.push_back(row(-1, {}, pass.without_address));
    for (size_t id = 0; id < pass.by_address.size(); ++id) {
        const auto& [text, connections] = pass.by_address[id];
        if (connections == 0) continue;
        g.result.rows.push_back(row(static_cast<int64_t>(id), text, connections));
        total += connections;
    }
    std::sort(g.result.rows.begin(), g.result.rows.end(),
              [](const usage::Row& a, const usage::Row& b) {
                  if (a.values[0].count != b.values[0].count)
                      return a.values[0].count > b.values[0].count;
                  if ((a.keys[0].number < 0) != (b.keys[0].number < 0)) return a.keys[0].number < 0;
                  return a.keys[0].text < b.keys[0].text;
              });
    g.result.total = row(0, {}, total);
    g.result.total.keys.clear();
    return g;
}

Ranked ranked(const Grouping& g, size_t top) {
    Ranked r;
    r.shown = std::min(top, g.result.rows.size());
    if (r.shown < g.result.rows.size()) r.other = sum_rows(g.result.rows, r.shown);
    return r;
}

int64_t distinct(const Grouping& g) {
    return static_cast<int64_t>(
        std::count_if(g.result.rows.begin(), g.result.rows.end(),
                      [](const usage::Row& row) { return row.keys[0].number >= 0; }));
}

/// Adds cells as the billing table's totals do.
struct CellSum {
    usage::AudioSum audio;
    int64_t ticks = 0;
    void add(const BillingCell& c) {
        audio.add(c.audio);
        ticks += c.ticks;
    }
    BillingCell cell() const { return BillingCell{audio.value(), ticks, nullptr}; }
};

/// The billing table: the latest `months` months, the clients with most audio in them.
Billing billing_of(const Grouping& billing, const Grouping& months, int64_t latest,
                   size_t month_count, size_t top) {
    Billing b;
    // Month 12 is January of year 1, the first a date can have.
    for (int64_t m = std::max<int64_t>(12, latest - static_cast<int64_t>(month_count) + 1);
         m <= latest; ++m)
        b.months.push_back(m);
    const int64_t first = b.months.front();
    const auto cell_of = [&](const Grouping& g, const usage::Row& row) {
        return BillingCell{g.number(row, Measure::audio),
                           static_cast<int64_t>(g.number(row, Measure::ticks)), &row};
    };
    // Each client's line, in the order of the clients' ids.
    std::map<int64_t, BillingLine> lines;
    for (const usage::Row& row : billing.result.rows) {
        const int64_t month = row.keys[1].number;
        if (month < first || month > latest) continue;
        auto [at, added] = lines.try_emplace(row.keys[0].number);
        BillingLine& line = at->second;
        if (added) {
            line.client = row.keys[0].text;
            line.no_client = row.keys[0].number < 0;
            line.cells.resize(b.months.size());
        }
        line.cells[static_cast<size_t>(month - first)] = cell_of(billing, row);
    }
    std::vector<BillingLine> all;
    for (auto& [id, line] : lines) {
        CellSum sum;
        for (const BillingCell& c : line.cells)
            sum.add(c);
        line.total = sum.cell();
        all.push_back(std::move(line));
    }
    // As usage sorts: largest first, ties by name.
    std::stable_sort(all.begin(), all.end(), [](const BillingLine& a, const BillingLine& z) {
        if (a.total.audio != z.total.audio) return a.total.audio > z.total.audio;
        return a.client < z.client;
    });
    const size_t shown = std::min(top, all.size());
    b.clients.assign(std::make_move_iterator(all.begin()),
                     std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(shown)));
    if (shown < all.size()) {
        BillingLine other;
        std::vector<CellSum> sums(b.months.size());
        CellSum total;
        for (size_t i = shown; i < all.size(); ++i) {
            for (size_t m = 0; m < b.months.size(); ++m)
                sums[m].add(all[i].cells[m]);
            total.add(all[i].total);
        }
        for (const CellSum& s : sums)
            other.cells.push_back(s.cell());
        other.total = total.cell();
        b.other = std::move(other);
    }
    // The column totals are the months' own figures; the grand total is their sum.
    b.total.cells.resize(b.months.size());
    for (const usage::Row& row : months.result.rows) {
        const int64_t month = row.keys[0].number;
        if (month >= first && month <= latest)
            b.total.cells[static_cast<size_t>(month - first)] = cell_of(months, row);
    }
    CellSum grand;
    for (const BillingCell& c : b.total.cells)
        grand.add(c);
    b.total.total = grand.cell();
    return b;
}

void find_new_and_stopped(Figures& f) {
    if (!f.latest_month) return;
    const int64_t latest = *f.latest_month;
    // Each client's first and last month, rows coming in key order (client, then month).
    std::map<int64_t, std::pair<int64_t, int64_t>> span;
    std::map<int64_t, std::string> names;
    for (const usage::Row& row : f.billing.result.rows) {
        const int64_t client = row.keys[0].number;
        if (client < 0) continue;
        const int64_t month = row.keys[1].number;
        auto [at, added] = span.try_emplace(client, month, month);
        if (added) names[client] = row.keys[0].text;
        at->second.first = std::min(at->second.first, month);
        at->second.second = std::max(at->second.second, month);
    }
    for (const auto& [client, months] : span) {
        if (months.first == latest) f.new_clients.push_back(names[client]);
        if (months.second == latest - 1) f.stopped_clients.push_back(names[client]);
    }
    std::sort(f.new_clients.begin(), f.new_clients.end());
    std::sort(f.stopped_clients.begin(), f.stopped_clients.end());
}

/// Where a row stands: its line, counting the header as line 1 and moving down past each line
/// dropped before it. A quoted field over several lines is not counted.
std::string place_text(const std::vector<LoadedFile>& files, const RowPlace& place) {
    std::vector<uint64_t> dropped;
    constexpr std::string_view prefix = "Skipping line ";
    for (const std::string& w : files[place.table].dropped)
        if (w.compare(0, prefix.size(), prefix) == 0)
            dropped.push_back(std::stoull(w.substr(prefix.size())));
    std::sort(dropped.begin(), dropped.end());
    uint64_t line = place.row + 2;
    for (const uint64_t d : dropped)
        if (d <= line) ++line;
    return "line " + std::to_string(line) + " of " + files[place.table].name;
}

DurationFigures duration_figures(const std::vector<double>& durations) {
    DurationFigures d;
    if (durations.empty()) return d;
    // The same quantiles as usage's over the same durations, without ordering ten million.
    const double qs[] = {0.50, 0.90, 0.99};
    const std::vector<double> q = exact_quantiles(durations, qs);
    d.p50 = q[0];
    d.p90 = q[1];
    d.p99 = q[2];
    d.max = *std::max_element(durations.begin(), durations.end());
    d.histogram = histogram_of(durations, *d.p99);
    return d;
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

Figures build_figures(const ReportQuery& query, const std::vector<LoadedFile>& files) {
    Figures f;
    std::vector<const Table*> tables;
    for (const LoadedFile& file : files) {
        f.files.push_back(file.name);
        f.rows_read += static_cast<int64_t>(file.table.rows);
        tables.push_back(&file.table);
    }
    const usage::Query& s = query.selection;
    // Few passes over the rows, each answering as much as it can: after loading, the passes are
    // the cost.
    const std::vector<Measure> overall{Measure::connections, Measure::failed, Measure::failed_pct,
                                       Measure::audio,       Measure::ticks,  Measure::first,
                                       Measure::last};
    f.durations_query = query_of(s, {}, {Measure::p50, Measure::p90, Measure::p99, Measure::max},
                                 std::nullopt, Unit::second);
    f.load_query = query_of(s, {Key::weekday, Key::hour_of_day}, {Measure::connections});
    // The durations' pass and its percentiles run on a thread of their own beside the `usage`
    // questions; a failure of the questions (a missing column) is the one reported, as usage
    // would report it.
    DurationPass pass;
    // The questions share the threads three ways, so that one's single-threaded steps (sorting
    // its groups, the percentiles) overlap the others' passes. Which failure is reported, when
    // a column is missing, is the one of the lowest worker: the months', as usage would report.
    run_workers(3, [&](unsigned worker) {
        if (worker == 0) {
            f.months = answer("months", query_of(s, {Key::month}, overall), files);
            // Every row had a valid date: the months' total is the total of every row, and a
            // pass is saved.
            if (f.months.result.bad_date_rows == 0) {
                f.total = Grouping{"total", query_of(s, {}, overall), f.months.result};
                f.total.result.rows.clear();
            } else {
                f.total = answer("total", query_of(s, {}, overall), files);
            }
            f.clients = answer("clients",
                               query_of(s, {Key::client},
                                        {Measure::audio, Measure::audio_pct, Measure::connections},
                                        Measure::audio),
                               files);
        } else if (worker == 1) {
            f.billing = answer(
                "billing", query_of(s, {Key::client, Key::month}, {Measure::audio, Measure::ticks}),
                files);
        } else {
            pass = duration_pass(s, tables);
            f.durations = duration_figures(pass.durations);
            pass.durations = {};
        }
    });
    f.load = pass.load;
    f.ips = by_address(query_of(s, {Key::ip}, {Measure::connections}, Measure::connections), pass);

    f.top_clients = ranked(f.clients, query.top);
    f.top_ips = ranked(f.ips, query.top);
    f.distinct_clients = distinct(f.clients);
    f.distinct_ips = distinct(f.ips);

    const usage::Cell last = f.total.cell(f.total.result.total, Measure::last);
    if (last.kind == usage::Cell::Kind::date_hour) {
        f.latest_month = month_of_hour(last.count);
        f.billing_table = billing_of(f.billing, f.months, *f.latest_month, query.months, query.top);
    }
    find_new_and_stopped(f);

    for (const LoadedFile& file : files) {
        f.dropped.count += static_cast<int64_t>(file.dropped.size());
        if (f.dropped.first.empty() && !file.dropped.empty())
            f.dropped.first = file.dropped.front() + " of " + file.name;
    }
    f.bad_dates.count = f.months.result.bad_date_rows;
    if (pass.first_bad_date) f.bad_dates.first = place_text(files, *pass.first_bad_date);
    f.left_out.count = f.total.result.left_out_durations;
    if (pass.first_left_out) f.left_out.first = place_text(files, *pass.first_left_out);
    return f;
}

std::vector<std::string> usage_words(const usage::Query& q) {
    std::vector<std::string> words;
    const auto join = [](const auto& items, auto name) {
        std::string text;
        for (const auto& item : items) {
            if (!text.empty()) text += ",";
            text += name(item);
        }
        return text;
    };
    const auto add = [&](std::string_view option, std::string value) {
        words.emplace_back(option);
        words.push_back(std::move(value));
    };
    if (!q.keys.empty())
        add("--by", join(q.keys, [](Key k) { return std::string(usage::key_name(k)); }));
    add("--metrics",
        join(q.measures, [](Measure m) { return std::string(usage::measure_name(m)); }));
    add("--unit", std::string(usage::unit_name(q.unit)));
    if (q.sort) add("--sort", std::string(usage::measure_name(*q.sort)));
    if (q.top) add("--top", std::to_string(*q.top));
    if (q.since) add("--since", q.since_text);
    if (q.until) add("--until", q.until_text);
    if (q.year) add("--year", std::to_string(*q.year));
    if (q.month) add("--month", std::to_string(*q.month));
    if (q.day) add("--day", std::to_string(*q.day));
    for (const std::string& c : q.clients)
        add("--client", c);
    for (const std::string& ip : q.ips)
        add("--ip", ip);
    add("--ticks", std::to_string(q.tick));
    return words;
}

}  // namespace ks::report
