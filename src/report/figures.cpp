// The page's figures from `usage` answers over the rows counted for the page.
#include "report/figures.hpp"

#include <algorithm>
#include <limits>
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
    // Rounds down for hours before 0 too: hour -1 belongs to day -1, where plain division would
    // give day 0.
    const int64_t day = hour_num >= 0 ? hour_num / 24 : (hour_num - 23) / 24;
    const usage::CivilDate date = usage::civil_date(day);
    // March 2024 becomes 2024 * 12 + 2 = 24290, so consecutive months differ by 1 across a year's
    // end as well.
    return date.year * 12 + date.month - 1;
}

// Starts from the selection, so its filters hold for every question built here. A sort in the
// selection is cleared unless one is passed, while fields not set below, such as `top`, carry
// over.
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

/// A copy of `acc` that `usage`'s answer can take over.
usage::Accumulator copy_of(const usage::Accumulator& acc) {
    // The groups in the page's counts feed several questions, so each question gets a copy to
    // consume and the originals stay whole.
    usage::Accumulator copy;
    copy.merge_copy(acc);
    return copy;
}

/// The answer `usage` gives to `query` over the rows of `counts`, from their groups by client
/// and month (and by client alone for rows without a date, which only a question without a date
/// reads): each group of the answer is the sum of the groups it covers.
Grouping grouped(std::string name, usage::Query query, const PageCounts& counts, int64_t dropped) {
    // The query is moved into the result first, and the aggregation is then built on that one, the
    // parameter being empty by then.
    Grouping g{std::move(name), std::move(query), {}};
    const usage::Query& q = g.query;
    usage::Aggregation aggregation(q);
    aggregation.use_texts(counts.clients, counts.ips);
    // Whether a key needs a date. This is narrower than `needs_dates()`, which is asked separately
    // below for the bad dates.
    const bool dated = std::any_of(q.keys.begin(), q.keys.end(),
                                   [](Key k) { return k != Key::client && k != Key::ip; });
    std::vector<int64_t> key(q.keys.size());
    // Any key other than the client receives the month number, so this function suits questions by
    // client, by month, by both or by neither. Groups that agree in the keys asked for are added
    // together by the aggregation.
    const auto add = [&](int64_t client, int64_t month, const usage::Accumulator& acc) {
        for (size_t k = 0; k < key.size(); ++k)
            key[k] = q.keys[k] == Key::client ? client : month;
        aggregation.add_group(key.data(), copy_of(acc));
    };
    const FoldPart& rows = counts.rows;
    for (size_t group = 0; group < rows.dated_groups.size(); ++group)
        add(rows.dated.key(group)[0], rows.dated.key(group)[1], rows.dated_groups[group]);
    // Index 0 holds the rows without a client and index c the client with id c - 1, hence the
    // shift. The month passed is 0, which is not read because no key here is a month.
    if (!dated)
        for (size_t c = 0; c < rows.undated.size(); ++c)
            if (rows.undated[c].connections > 0)
                add(static_cast<int64_t>(c) - 1, 0, rows.undated[c]);
    const usage::Needs needs = usage::needs_of(q);
    // What is reported as left out has to match what was added: durations left out of undated rows
    // count only when the undated groups took part.
    aggregation.add_left_out(
        q.needs_dates() ? rows.bad_dates : 0,
        needs.durations ? rows.left_out_dated + (dated ? 0 : rows.left_out_undated) : 0);
    aggregation.add_dropped(dropped);
    g.result = aggregation.finish();
    return g;
}

/// Rows from `from` on summed into one: counts added, numbers added as usage adds durations.
usage::Row sum_rows(const std::vector<usage::Row>& rows, size_t from) {
    // The sum has no keys. With nothing to add it comes back without values too; otherwise the
    // first row sets the width, and the rows after it must have at least as many values.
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
                // Numbers go through AudioSum and are read out once at the end. Cells that are
                // neither counts nor numbers, such as dates, are passed over and leave the sum's
                // cell in its initial state.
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

/// The connections by address, as `usage` answers `query`.
Grouping by_address(usage::Query query, const PageCounts& counts, int64_t dropped) {
    // Addresses have a path of their own because the groups that grouped reads are kept by client
    // and month and hold no address.
    Grouping g{"ips", std::move(query), {}};
    usage::Aggregation aggregation(g.query);
    aggregation.use_texts(counts.clients, counts.ips);
    const std::vector<int64_t>& by_ip = counts.rows.by_ip;
    for (size_t a = 0; a < by_ip.size(); ++a) {
        // An address known from the tables may have no selected row; adding it would give the
        // answer a row with 0 connections.
        if (by_ip[a] == 0) continue;
        // Only the connections are filled in, so the query must not ask for measures of audio or
        // failures.
        usage::Accumulator acc;
        acc.connections = by_ip[a];
        // The same shift as for clients: index 0 becomes -1, the rows without an address.
        const int64_t key = static_cast<int64_t>(a) - 1;
        aggregation.add_group(&key, std::move(acc));
    }
    aggregation.add_left_out(g.query.needs_dates() ? counts.rows.bad_dates : 0, 0);
    aggregation.add_dropped(dropped);
    g.result = aggregation.finish();
    return g;
}

// Takes the first rows as they come, so the grouping must already be sorted by the measure that
// ranks it. The rest is summed only when there is a rest: with `top` 10 and 12 rows, the last two
// make up `other`.
Ranked ranked(const Grouping& g, size_t top) {
    Ranked r;
    r.shown = std::min(top, g.result.rows.size());
    if (r.shown < g.result.rows.size()) r.other = sum_rows(g.result.rows, r.shown);
    return r;
}

// A negative key number marks the row without a client or address, which is no distinct one. The
// grouping must have at least one key.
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
    // A sum has no single row of an answer behind it, hence the null pointer.
    BillingCell cell() const { return BillingCell{audio.value(), ticks, nullptr}; }
};

/// The billing table: the latest `months` months, the clients with most audio in them.
Billing billing_of(const Grouping& billing, const Grouping& months, int64_t latest,
                   size_t month_count, size_t top) {
    // The months are consecutive and end with the latest, so a month's column is its number less
    // the first. For latest 24290 and 3 months the columns are 24288 to 24290. The caller must ask
    // for at least one month, since `front()` needs one.
    Billing b;
    // Month 12 is January of year 1, the first a date can have.
    for (int64_t m = std::max<int64_t>(12, latest - static_cast<int64_t>(month_count) + 1);
         m <= latest; ++m)
        b.months.push_back(m);
    const int64_t first = b.months.front();
    // The cell keeps a pointer to the row it came from, so the grouping's rows must stay in place
    // for as long as the billing table is used.
    const auto cell_of = [&](const Grouping& g, const usage::Row& row) {
        return BillingCell{g.number(row, Measure::audio),
                           static_cast<int64_t>(g.number(row, Measure::ticks)), &row};
    };
    // Each client's line, in the order of the clients' ids.
    std::map<int64_t, BillingLine> lines;
    for (const usage::Row& row : billing.result.rows) {
        const int64_t month = row.keys[1].number;
        if (month < first || month > latest) continue;
        // The line is made at the client's first row within the window, so a client with no row in
        // these months gets none. Months in which a client has no row keep the default cell.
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
        // The line's total covers the months shown, not the client's whole history.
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
    // The shown lines are moved out of `all`; what follows reads only the lines from `shown` on,
    // which are still whole.
    b.clients.assign(std::make_move_iterator(all.begin()),
                     std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(shown)));
    // The remaining clients are added month by month, so their line has the same columns as the
    // others. With no clients beyond `top`, `other` is not set.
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
    // These rows count all clients, shown or not. A month without a row keeps its default cell.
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

// Needs the latest month and the billing answer to be filled in. It reads every month of that
// answer rather than the table's window, so a client who returns after a gap longer than the
// window is not taken for a new one.
void find_new_and_stopped(Figures& f) {
    if (!f.latest_month) return;
    const int64_t latest = *f.latest_month;
    // Each client's first and last month, rows coming in key order (client, then month).
    std::map<int64_t, std::pair<int64_t, int64_t>> span;
    std::map<int64_t, std::string> names;
    for (const usage::Row& row : f.billing.result.rows) {
        const int64_t client = row.keys[0].number;
        // Rows without a client form no client that could start or stop.
        if (client < 0) continue;
        const int64_t month = row.keys[1].number;
        auto [at, added] = span.try_emplace(client, month, month);
        if (added) names[client] = row.keys[0].text;
        at->second.first = std::min(at->second.first, month);
        at->second.second = std::max(at->second.second, month);
    }
    // With latest month 24290, a client first seen in 24290 is new, and one last seen in 24289 has
    // stopped. A client last seen in 24288 is in neither list, having stopped a month earlier.
    for (const auto& [client, months] : span) {
        if (months.first == latest) f.new_clients.push_back(names[client]);
        if (months.second == latest - 1) f.stopped_clients.push_back(names[client]);
    }
    // The lists were filled in the order of the ids; readers get them by name.
    std::sort(f.new_clients.begin(), f.new_clients.end());
    std::sort(f.stopped_clients.begin(), f.stopped_clients.end());
}

/// Where a row stands: its line, counting the header as line 1 and moving down past each line
/// dropped before it. A quoted field over several lines is not counted.
std::string place_text(const std::vector<FileRead>& files, const RowPlace& place) {
    std::vector<uint64_t> dropped;
    constexpr std::string_view prefix = "Skipping line ";
    // Messages that begin differently name no dropped line in this form and do not move the count.
    for (const std::string& w : files[place.file].dropped)
        if (w.compare(0, prefix.size(), prefix) == 0)
            dropped.push_back(std::stoull(w.substr(prefix.size())));
    // The order matters, because each step down decides whether the next dropped line comes before
    // the row.
    std::sort(dropped.begin(), dropped.end());
    uint64_t line = place.row + 2;
    for (const uint64_t d : dropped)
        if (d <= line) ++line;
    return "line " + std::to_string(line) + " of " + files[place.file].name;
}

/// The durations' figures; `smallest` and `largest` bound them, known from the groups.
DurationFigures duration_figures(const std::vector<std::vector<double>>& durations, double smallest,
                                 double largest) {
    DurationFigures d;
    // An inverted range means that no group held a duration; the figures then stay unset.
    if (!(smallest <= largest)) return d;
    // The same quantiles as usage's over the same durations, without ordering ten million.
    const double qs[] = {0.50, 0.90, 0.99};
    // The bounds must be those of these very durations, as the buckets are laid out between them.
    const std::vector<double> q = exact_quantiles(durations, qs, smallest, largest);
    d.p50 = q[0];
    d.p90 = q[1];
    d.p99 = q[2];
    d.max = largest;
    d.histogram = histogram_of(durations, *d.p99);
    return d;
}

/// The smallest and largest finite duration of the selected rows, from their groups.
std::pair<double, double> duration_range(const FoldPart& rows) {
    std::pair<double, double> range{std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity()};
    const auto widen = [&](const usage::Accumulator& acc) {
        // A group without durations has no real minimum or maximum to widen the range with.
        if (acc.durations == 0) return;
        range.first = std::min(range.first, acc.min);
        range.second = std::max(range.second, acc.max);
    };
    std::for_each(rows.dated_groups.begin(), rows.dated_groups.end(), widen);
    std::for_each(rows.undated.begin(), rows.undated.end(), widen);
    return range;
}

/// The `usage` questions of the page, answered from `counts`.
void answer_questions(Figures& f, const usage::Query& s, const PageCounts& counts,
                      int64_t dropped) {
    // The months and the total ask for the same measures, so the same lookups work on the rows of
    // both.
    const std::vector<Measure> overall{Measure::connections, Measure::failed, Measure::failed_pct,
                                       Measure::audio,       Measure::ticks,  Measure::first,
                                       Measure::last};
    f.months = grouped("months", query_of(s, {Key::month}, overall), counts, dropped);
    f.total = grouped("total", query_of(s, {}, overall), counts, dropped);
    f.clients = grouped(
        "clients",
        query_of(s, {Key::client}, {Measure::audio, Measure::audio_pct, Measure::connections},
                 Measure::audio),
        counts, dropped);
    f.billing =
        grouped("billing", query_of(s, {Key::client, Key::month}, {Measure::audio, Measure::ticks}),
                counts, dropped);
    f.ips = by_address(query_of(s, {Key::ip}, {Measure::connections}, Measure::connections), counts,
                       dropped);
}

}  // namespace

// A row's values stand in the order of the query's measures, so the measure's position there is
// its column. A measure that was not asked for gives an empty cell.
usage::Cell Grouping::cell(const usage::Row& row, Measure measure) const {
    for (size_t m = 0; m < query.measures.size(); ++m)
        if (query.measures[m] == measure && m < row.values.size()) return row.values[m];
    return {};
}

// A date and hour is held in `count` as an hour number and comes back as such. A missing value
// gives 0, so a caller who must tell it from a true 0 has to use cell instead.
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

Figures build_figures(const ReportQuery& query, const PageCounts& counts) {
    Figures f;
    // Summed over the files before the questions are asked, because each answer is given the
    // number of dropped lines.
    int64_t dropped = 0;
    for (const FileRead& file : counts.files) {
        f.files.push_back(file.name);
        f.rows_read += static_cast<int64_t>(file.rows);
        dropped += static_cast<int64_t>(file.dropped.size());
    }
    const usage::Query& s = query.selection;
    // This query and the load's are kept as questions only; their figures come from the counted
    // rows and are not asked of an aggregation here.
    f.durations_query = query_of(s, {}, {Measure::p50, Measure::p90, Measure::p99, Measure::max},
                                 std::nullopt, Unit::second);
    f.load_query = query_of(s, {Key::weekday, Key::hour_of_day}, {Measure::connections});
    // The durations' quantiles and bins read ten million values; meanwhile the questions are
    // answered beside them.
    run_workers(2, [&](unsigned worker) {
        // The two workers write to different members of `f` and only read `counts`, so they need
        // no lock. The steps after run_workers use the answers and must stay behind it.
        if (worker == 0) {
            answer_questions(f, s, counts, dropped);
            return;
        }
        const auto [smallest, largest] = duration_range(counts.rows);
        f.durations = duration_figures(counts.durations, smallest, largest);
    });
    f.load = counts.rows.load;

    // Both answers were asked for with a sort, by audio and by connections, which makes their
    // first rows the top ones.
    f.top_clients = ranked(f.clients, query.top);
    f.top_ips = ranked(f.ips, query.top);
    f.distinct_clients = distinct(f.clients);
    f.distinct_ips = distinct(f.ips);

    // Without a dated row the total has no last hour: the latest month stays unset, no billing
    // table is built, and find_new_and_stopped returns at once.
    const usage::Cell last = f.total.cell(f.total.result.total, Measure::last);
    if (last.kind == usage::Cell::Kind::date_hour) {
        f.latest_month = month_of_hour(last.count);
        f.billing_table = billing_of(f.billing, f.months, *f.latest_month, query.months, query.top);
    }
    find_new_and_stopped(f);

    // Keeps the first message of the first file that dropped a line; the count covers all files.
    for (const FileRead& file : counts.files) {
        if (f.dropped.first.empty() && !file.dropped.empty())
            f.dropped.first = file.dropped.front() + " of " + file.name;
    }
    f.dropped.count = dropped;
    // Taken from the months' answer because its key needs a date, while grouped passes on bad
    // dates only for a query that needs dates.
    f.bad_dates.count = f.months.result.bad_date_rows;
    if (counts.first_bad_date) f.bad_dates.first = place_text(counts.files, *counts.first_bad_date);
    // Taken from the total because it has no key that needs a date, so it also covers durations
    // left out of undated rows.
    f.left_out.count = f.total.result.left_out_durations;
    if (counts.first_left_out) f.left_out.first = place_text(counts.files, *counts.first_left_out);
    return f;
}

// Spells a query as command-line words. Option and value are separate words and nothing is quoted,
// so a caller who joins them into one line has to quote them. The format is not among the words.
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
    // From here to the day, an option appears only if the query sets it; the metrics, the unit and
    // the ticks are given for every query.
    if (q.sort) add("--sort", std::string(usage::measure_name(*q.sort)));
    if (q.top) add("--top", std::to_string(*q.top));
    // The text kept with the query is used, not the hour number that the rows are compared with.
    if (q.since) add("--since", q.since_text);
    if (q.until) add("--until", q.until_text);
    if (q.year) add("--year", std::to_string(*q.year));
    if (q.month) add("--month", std::to_string(*q.month));
    if (q.day) add("--day", std::to_string(*q.day));
    // The option is repeated for each client instead of joining the names with commas, so a name
    // that contains a comma stays one value.
    for (const std::string& c : q.clients)
        add("--client", c);
    for (const std::string& ip : q.ips)
        add("--ip", ip);
    add("--ticks", std::to_string(q.tick));
    return words;
}

}  // namespace ks::report
