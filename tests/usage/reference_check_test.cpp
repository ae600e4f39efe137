// `usage` on seeded random tables against plain loops over the rows written here, with the
// calendar of <chrono> rather than our own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "usage/query_support.hpp"

namespace ks::usage {
namespace {

/// One generated row as the test knows it.
struct RefRow {
    std::optional<int64_t> year, month, day, hour;  // absent: missing or not a number
    std::optional<std::string> client, ip;          // absent: missing
    std::optional<int64_t> blocks;
    std::optional<double> duration;  // absent: missing, not a number or not finite
    // The CSV text of the row without its newline. The optionals above hold what the test expects
    // to be read from it, so both must be filled from the same draw.
    std::string line;
};

// The comma in one name and the quote in another force quoting in csv_field. The empty name is
// written as an empty field and expected as missing.
const char* const clients[] = {"acme", "beta", "Gamma, Inc", "", "z\"q"};
// The text "null" goes into the CSV as it stands but is expected as a missing ip.
const char* const ips[] = {"10.0.0.1", "10.0.0.2", "::1", "null"};

// Quotes a field only when it holds a comma, a quote or a newline, doubling inner quotes: z"q
// becomes "z""q".
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Fills the fields in the column order of `header`. Each draw advances the shared generator, so
// adding or moving one changes every later row and query of that seed.
std::vector<RefRow> random_rows(std::mt19937_64& rng, size_t n) {
    std::vector<RefRow> rows(n);
    const auto pick = [&](int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
    };
    for (RefRow& r : rows) {
        std::vector<std::string> fields;
        // Draws one integer field. Two of the 61 rolls write an empty or non-numeric text and
        // leave the slot unset; the others put the same number in the slot and the CSV.
        const auto number = [&](std::optional<int64_t>& slot, int64_t lo, int64_t hi) {
            const int64_t roll = pick(0, 60);
            if (roll == 0) {
                fields.emplace_back("");
            } else if (roll == 1) {
                fields.emplace_back("x");
            } else {
                slot = pick(lo, hi);
                fields.push_back(std::to_string(*slot));
            }
        };
        number(r.year, 2022, 2024);
        // Months 0 and 13, day 31 in shorter months and hour 24 are numbers that read well but
        // form no valid date, so ref_hour has to refuse them.
        number(r.month, 0, 13);
        number(r.day, 1, 31);
        number(r.hour, 0, 24);
        const std::string client = clients[pick(0, 4)];
        if (!client.empty()) r.client = client;
        fields.push_back(csv_field(client));
        const std::string ip = ips[pick(0, 3)];
        if (ip != "null") r.ip = ip;
        fields.push_back(ip);
        // Zero blocks is what the reference counts as a failed connection. An absent value does
        // not equal 0, so such a row is not failed.
        number(r.blocks, 0, 3);
        const int64_t roll = pick(0, 40);
        if (roll == 0) {
            fields.emplace_back("");
        } else if (roll == 1) {
            fields.emplace_back("n/d");
        } else if (roll == 2) {
            // Too large for a double, so the expected duration stays absent although the text is a
            // well-formed number.
            fields.emplace_back("1e999");
        } else {
            const int64_t millis = pick(0, 500000);
            r.duration = static_cast<double>(millis) / 1000.0;
            // Adding 1000 and dropping the first digit keeps the leading zeros of the fraction:
            // 12007 ms gives "12", then "1007" cut to "007", so "12.007".
            fields.push_back(std::to_string(millis / 1000) + "." +
                             std::to_string(1000 + millis % 1000).substr(1));
        }
        for (size_t i = 0; i < fields.size(); ++i)
            r.line += (i > 0 ? "," : "") + fields[i];
    }
    return rows;
}

// The names must stay in the order in which random_rows pushes its fields.
constexpr std::string_view header = "year,month,day,hour,client,ip,blocks,audio_duration\n";

// Writes the rows from begin up to, not including, end. The header is repeated in each piece, so a
// slice of the rows is a complete table by itself.
std::string csv_of(const std::vector<RefRow>& rows, size_t begin, size_t end) {
    std::string csv(header);
    for (size_t i = begin; i < end; ++i)
        csv += rows[i].line + "\n";
    return csv;
}

/// The hour number of a valid date, by <chrono>.
std::optional<int64_t> ref_hour(const RefRow& r) {
    // A missing part or hour 24 ends here, before any optional is dereferenced below.
    if (!r.year || !r.month || !r.day || !r.hour || *r.hour > 23) return std::nullopt;
    using namespace std::chrono;
    const year_month_day ymd{year{static_cast<int>(*r.year)},
                             month{static_cast<unsigned>(std::max<int64_t>(*r.month, 0))},
                             day{static_cast<unsigned>(*r.day)}};
    // ok() also checks the day against the length of the month, so 31 April has no hour number
    // while 29 February 2024 has one.
    if (*r.month < 1 || !ymd.ok()) return std::nullopt;
    // Hours since 1970-01-01 00:00. For 2022-01-01 at hour 5 this is 18993 * 24 + 5 = 455837.
    return static_cast<int64_t>(sys_days(ymd).time_since_epoch().count()) * 24 + *r.hour;
}

/// A key as an ordered pair: texts (a missing one first) or numbers.
using RefKey = std::pair<int64_t, std::string>;

// Gives keys whose natural order is the expected row order. The date cases dereference the row's
// optionals and use hour_num, so they need a row that ref_hour accepted.
RefKey ref_key(Key key, const RefRow& r, int64_t hour_num) {
    const int64_t day_num = hour_num / 24;
    using namespace std::chrono;
    switch (key) {
        case Key::client:
            // The -1 puts a missing client ahead of every named one, and keeps it apart from an
            // empty text.
            return r.client ? RefKey{0, *r.client} : RefKey{-1, ""};
        case Key::ip:
            return r.ip ? RefKey{0, *r.ip} : RefKey{-1, ""};
        case Key::year:
            return {*r.year, ""};
        case Key::month:
            // Months are numbered across years so that they sort in time: March 2023 is 2023 * 12
            // + 3 - 1 = 24278.
            return {*r.year * 12 + *r.month - 1, ""};
        case Key::day:
            return {day_num, ""};
        case Key::hour:
            return {hour_num, ""};
        case Key::hour_of_day:
            return {*r.hour, ""};
        case Key::weekday:
            // The ISO number runs from Monday 1 to Sunday 7, so the key runs from 0 to 6. Day 0, a
            // Thursday, gives 3.
            return {static_cast<int64_t>(weekday(sys_days(days(day_num))).iso_encoding()) - 1, ""};
        case Key::status:
            // Failed is 1 and sorts after 0; a row with missing blocks falls in group 0.
            return {r.blocks == 0 ? 1 : 0, ""};
    }
    return {};
}

// Tells which half of a RefKey carries the value to compare: the text for these keys, the number
// for the others.
bool is_text_key(Key k) {
    return k == Key::client || k == Key::ip;
}

/// The expected cell of `m` over `rows`; numbers before the unit is applied are in seconds.
Cell ref_cell(Measure m, const std::vector<const RefRow*>& rows, const Query& q,
              double total_audio) {
    std::vector<double> d;
    int64_t failed = 0, ticks = 0;
    std::set<std::string> cs, is;
    std::vector<int64_t> hours;
    for (const RefRow* r : rows) {
        failed += r->blocks == 0 ? 1 : 0;
        if (r->duration) {
            d.push_back(*r->duration);
            // The fraction is dropped before rounding up to whole ticks. With a tick of 6, 12.9 s
            // becomes 12 and counts 2 ticks, while 13 s counts 3.
            const auto whole = static_cast<int64_t>(*r->duration);
            ticks += (whole + q.tick - 1) / q.tick;
        }
        if (r->client) cs.insert(*r->client);
        if (r->ip) is.insert(*r->ip);
        // Rows without a valid date still count in the other measures but have no part in first
        // and last.
        if (const auto h = ref_hour(*r)) hours.push_back(*h);
    }
    // The quantiles and the min and max cases below rely on ascending order.
    std::sort(d.begin(), d.end());
    const double unit = q.unit == Unit::second ? 1 : q.unit == Unit::minute ? 60 : 3600;
    double audio = 0;
    for (const double x : d)
        audio += x;
    const auto count = [](int64_t n) { return Cell{Cell::Kind::count, n, 0}; };
    const auto number = [](double x) { return Cell{Cell::Kind::number, 0, x}; };
    // Interpolates linearly between two neighbouring ranks. For four values and p = 0.5 the
    // position is 1.5, halfway between d[1] and d[2]. The upper rank is clamped, so a single value
    // is its own quantile.
    const auto quantile = [&](double p) {
        if (d.empty()) return Cell{};
        const double pos = p * static_cast<double>(d.size() - 1);
        const auto lo = static_cast<size_t>(std::floor(pos));
        const size_t hi = std::min(lo + 1, d.size() - 1);
        return number((d[lo] + (pos - static_cast<double>(lo)) * (d[hi] - d[lo])) / unit);
    };
    switch (m) {
        case Measure::connections:
            return count(static_cast<int64_t>(rows.size()));
        case Measure::failed:
            return count(failed);
        case Measure::failed_pct:
            return rows.empty() ? Cell{}
                                : number(100.0 * static_cast<double>(failed) /
                                         static_cast<double>(rows.size()));
        case Measure::audio:
            // Without durations the sum is a real 0, whereas mean, min, max and the quantiles have
            // no value then.
            return number(audio / unit);
        case Measure::mean:
            return d.empty() ? Cell{} : number(audio / static_cast<double>(d.size()) / unit);
        case Measure::min:
            return d.empty() ? Cell{} : number(d.front() / unit);
        case Measure::max:
            return d.empty() ? Cell{} : number(d.back() / unit);
        case Measure::p50:
            return quantile(0.5);
        case Measure::p90:
            return quantile(0.9);
        case Measure::p95:
            return quantile(0.95);
        case Measure::p99:
            return quantile(0.99);
        case Measure::ticks:
            return count(ticks);
        case Measure::clients:
            return count(static_cast<int64_t>(cs.size()));
        case Measure::ips:
            return count(static_cast<int64_t>(is.size()));
        case Measure::first:
            if (hours.empty()) return Cell{};
            return Cell{Cell::Kind::date_hour, *std::min_element(hours.begin(), hours.end()), 0};
        case Measure::last:
            if (hours.empty()) return Cell{};
            return Cell{Cell::Kind::date_hour, *std::max_element(hours.begin(), hours.end()), 0};
        case Measure::audio_pct:
            // The share is taken of all selected rows, not of the group. Both sums are in seconds,
            // so the unit cancels out; a zero total leaves no share to give.
            return total_audio == 0 ? Cell{} : number(100.0 * audio / total_audio);
    }
    return Cell{};
}

void expect_cell(const Cell& got, const Cell& want, const std::string& where) {
    // The kind comes first because it decides which field holds the value. A failed ASSERT leaves
    // this function only, and the caller goes on to the next cell.
    ASSERT_EQ(got.kind, want.kind) << where;
    if (want.kind == Cell::Kind::number) {
        // Sums made in another order differ in their last bits. The tolerance is 1e-9 up to a
        // magnitude of 1 and grows with the value above it: 5000 allows 5e-6.
        EXPECT_NEAR(got.number, want.number, 1e-9 * std::max(1.0, std::fabs(want.number))) << where;
    } else {
        EXPECT_EQ(got.count, want.count) << where;
    }
}

// The expected answer as lists of member rows rather than finished cells, so any measure can be
// computed later. The pointers refer to the caller's rows, which must outlive this object.
struct Reference {
    std::vector<std::pair<std::vector<RefKey>, std::vector<const RefRow*>>> groups;
    std::vector<const RefRow*> other;
    bool has_other = false;
    std::vector<const RefRow*> all;
    int64_t bad_dates = 0;
    int64_t left_out = 0;
    double total_audio = 0;
};

// Filters the rows, groups them, then orders and cuts the groups. The order matters: sorting by a
// share needs the complete total_audio, and the cut must follow the sort.
Reference reference(const std::vector<RefRow>& rows, const Query& q) {
    Reference ref;
    // The map compares key vectors element by element, which gives the default row order: first
    // key first, ties by the next.
    std::map<std::vector<RefKey>, std::vector<const RefRow*>> groups;
    // A sort by a duration measure counts as reading durations even when that measure is not
    // shown.
    const bool reads_durations_at_all =
        std::any_of(q.measures.begin(), q.measures.end(), reads_durations) ||
        (q.sort && reads_durations(*q.sort));
    for (const RefRow& r : rows) {
        const std::optional<int64_t> h = ref_hour(r);
        if (q.needs_dates()) {
            if (!h) {
                // Counted before the client, ip and status filters, so a bad date is reported even
                // for a row those would have dropped.
                ++ref.bad_dates;
                continue;
            }
            // Both ends are inclusive: a row in the very hour of since or until stays.
            if ((q.since && *h < *q.since) || (q.until && *h > *q.until) ||
                (q.year && *r.year != *q.year) || (q.month && *r.month != *q.month) ||
                (q.day && *r.day != *q.day))
                continue;
        }
        // A missing client matches no filter, not even one that lists the empty name.
        if (!q.clients.empty() && (!r.client || std::find(q.clients.begin(), q.clients.end(),
                                                          *r.client) == q.clients.end()))
            continue;
        if (!q.ips.empty() &&
            (!r.ip || std::find(q.ips.begin(), q.ips.end(), *r.ip) == q.ips.end()))
            continue;
        const bool failed = r.blocks == 0;
        if ((q.status == StatusFilter::failed && !failed) ||
            (q.status == StatusFilter::ok && failed))
            continue;
        std::vector<RefKey> key;
        // The 0 is used only when the query needs no dates; otherwise a row without an hour number
        // was skipped above.
        for (const Key k : q.keys)
            key.push_back(ref_key(k, r, h.value_or(0)));
        // Without keys the vector is empty, so all kept rows share one group, and no kept rows
        // means no group.
        groups[key].push_back(&r);
        ref.all.push_back(&r);
        if (r.duration) ref.total_audio += *r.duration;
        // Reached only by rows that passed every filter, so dropped rows do not add to left_out.
        if (reads_durations_at_all && !r.duration) ++ref.left_out;
    }
    for (auto& [key, members] : groups)
        ref.groups.emplace_back(key, members);
    if (q.sort) {
        // Largest value first. Stability keeps groups with equal values in key order.
        std::stable_sort(ref.groups.begin(), ref.groups.end(), [&](const auto& a, const auto& b) {
            const Cell x = ref_cell(*q.sort, a.second, q, ref.total_audio);
            const Cell y = ref_cell(*q.sort, b.second, q, ref.total_audio);
            // Groups without a value go last, whatever the others hold.
            if ((x.kind == Cell::Kind::none) != (y.kind == Cell::Kind::none))
                return y.kind == Cell::Kind::none;
            const double vx =
                x.kind == Cell::Kind::number ? x.number : static_cast<double>(x.count);
            const double vy =
                y.kind == Cell::Kind::number ? y.number : static_cast<double>(y.count);
            return vx > vy;
        });
    }
    // A top equal to or above the number of groups cuts nothing and leaves no "other" row. The
    // remainder is pooled as rows, since percentiles and distinct counts cannot be combined from
    // finished cells.
    if (q.top && *q.top < ref.groups.size()) {
        ref.has_other = true;
        for (size_t g = *q.top; g < ref.groups.size(); ++g)
            ref.other.insert(ref.other.end(), ref.groups[g].second.begin(),
                             ref.groups[g].second.end());
        ref.groups.resize(*q.top);
    }
    return ref;
}

Query random_query(std::mt19937_64& rng) {
    const auto pick = [&](int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
    };
    Query q;
    std::vector<Key> keys{Key::client, Key::ip,          Key::year,    Key::month, Key::day,
                          Key::hour,   Key::hour_of_day, Key::weekday, Key::status};
    // Shuffling and then cutting picks up to three different keys in random order; none can
    // repeat.
    std::shuffle(keys.begin(), keys.end(), rng);
    keys.resize(static_cast<size_t>(pick(0, 3)));
    q.keys = keys;
    std::vector<Measure> measures;
    // The loop takes audio_pct as the last enumerator, so a measure added after it would never be
    // drawn here.
    for (int m = 0; m <= static_cast<int>(Measure::audio_pct); ++m)
        measures.push_back(static_cast<Measure>(m));
    std::shuffle(measures.begin(), measures.end(), rng);
    measures.resize(static_cast<size_t>(pick(1, 6)));
    q.measures = measures;
    const int64_t base = 52 * 365 * 24;  // early 2022
    if (pick(0, 3) == 0) q.since = base + pick(0, 3 * 365 * 24);
    // Starting from since, when there is one, keeps the window from being reversed; it may shrink
    // to a single hour.
    if (pick(0, 3) == 0) q.until = q.since.value_or(base) + pick(0, 2 * 365 * 24);
    if (pick(0, 6) == 0) {
        q.year = pick(2022, 2024);
        if (pick(0, 1) == 0) q.month = pick(1, 12);
    }
    // The two draws may give the same name or the empty one, so lists with duplicates are covered
    // too.
    if (pick(0, 4) == 0) q.clients = {clients[pick(0, 4)], clients[pick(0, 4)]};
    if (pick(0, 5) == 0) q.ips = {ips[pick(0, 3)]};
    q.status = static_cast<StatusFilter>(pick(0, 6) < 5 ? 0 : pick(1, 2));
    q.unit = static_cast<Unit>(pick(0, 2));
    // At least 1, because ref_cell divides by it.
    q.tick = pick(1, 60);
    // Drawn from all measures, so the sort may use one that the query does not show.
    if (pick(0, 2) == 0)
        q.sort = static_cast<Measure>(pick(0, static_cast<int>(Measure::audio_pct)));
    if (pick(0, 2) == 0) q.top = static_cast<size_t>(pick(1, 5));
    return q;
}

void check(const Result& got, const Reference& ref, const Query& q) {
    // Fatal, because the loop below indexes got.rows by the reference's group numbers.
    ASSERT_EQ(got.rows.size(), ref.groups.size());
    EXPECT_EQ(got.bad_date_rows, ref.bad_dates);
    EXPECT_EQ(got.left_out_durations, ref.left_out);
    const auto cells = [&](const Row& row, const std::vector<const RefRow*>& members,
                           const std::string& where) {
        for (size_t m = 0; m < q.measures.size(); ++m)
            expect_cell(row.values[m], ref_cell(q.measures[m], members, q, ref.total_audio),
                        where + " " + std::string(measure_name(q.measures[m])));
    };
    for (size_t g = 0; g < ref.groups.size(); ++g) {
        const std::string where = "row " + std::to_string(g);
        for (size_t k = 0; k < q.keys.size(); ++k) {
            const RefKey& want = ref.groups[g].first[k];
            // A missing text key is expected as an empty text.
            if (is_text_key(q.keys[k]))
                EXPECT_EQ(got.rows[g].keys[k].text, want.second) << where;
            else
                EXPECT_EQ(got.rows[g].keys[k].number, want.first) << where;
        }
        cells(got.rows[g], ref.groups[g].second, where);
    }
    ASSERT_EQ(got.other.has_value(), ref.has_other);
    if (got.other) cells(*got.other, ref.other, "(other)");
    // The total covers every kept row, including those that top moved to "other".
    cells(got.total, ref.all, "(total)");
}

TEST(UsageReference, RandomTablesAgreeWithPlainLoops) {
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        std::mt19937_64 rng(seed);
        // The count may be 0, which leaves a table of a header alone.
        const std::vector<RefRow> rows = random_rows(rng, static_cast<size_t>(rng() % 300));
        const std::string csv = csv_of(rows, 0, rows.size());
        for (int n = 0; n < 8; ++n) {
            const Query q = random_query(rng);
            SCOPED_TRACE("seed " + std::to_string(seed) + " query " + std::to_string(n));
            // Small blocks and several threads read the same table.
            std::vector<Table> tables;
            // The table is loaded anew for each query because it keeps only the columns that query
            // reads. Odd queries use 97-byte blocks, and the thread count cycles through 1, 2 and
            // 3.
            tables.push_back(test::table_for(csv, q, n % 2 == 0 ? 1 << 20 : 97,
                                             static_cast<unsigned>(n % 3 + 1)));
            check(answer(q, tables), reference(rows, q), q);
        }
    }
}

// More rows than one stretch: the groups of the stretches, counted apart on several threads,
// merge into the same answer.
TEST(UsageReference, StretchesMergeIntoOneAnswer) {
    std::mt19937_64 rng(99);
    const std::vector<RefRow> rows = random_rows(rng, (size_t{1} << 18) + 1234);
    const std::string csv = csv_of(rows, 0, rows.size());
    for (int n = 0; n < 3; ++n) {
        Query q = random_query(rng);
        q.measures = {Measure::connections, Measure::p50, Measure::clients, Measure::first,
                      Measure::audio};
        // The plain loops would measure every group again at each comparison of a sort.
        q.sort.reset();
        SCOPED_TRACE("query " + std::to_string(n));
        std::vector<Table> tables;
        tables.push_back(test::table_for(csv, q, 1 << 20, 4));
        check(answer(q, tables), reference(rows, q), q);
    }
    // Nearly one group per row: the stretches' groups are merged on several threads, and the
    // percentiles' samples land in groups that several stretches share.
    Query many;
    many.keys = {Key::hour, Key::client, Key::ip};
    many.measures = {Measure::connections, Measure::failed, Measure::p50,
                     Measure::p99,         Measure::audio,  Measure::ticks};
    std::vector<Table> tables;
    tables.push_back(test::table_for(csv, many, 1 << 20, 4));
    const Result got = answer(many, tables);
    // Guards the purpose of this part: with fewer groups the comparison could pass without the
    // large merge being put to work.
    ASSERT_GT(got.rows.size(), size_t{1} << 16);
    check(got, reference(rows, many), many);
}

TEST(UsageReference, SeveralFilesAnswerAsTheirConcatenation) {
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        std::mt19937_64 rng(seed * 7919);
        // At least 50 rows, so none of the three parts is empty: 50 rows split into 16, 17 and 17.
        const std::vector<RefRow> rows = random_rows(rng, 50 + rng() % 200);
        const size_t a = rows.size() / 3;
        const size_t b = 2 * rows.size() / 3;
        // The last part has its columns in another order: they are matched by name.
        std::string reordered = "audio_duration,blocks,ip,client,hour,day,month,year\n";
        for (size_t i = b; i < rows.size(); ++i) {
            std::vector<std::string> fields;
            std::string field;
            bool quoted = false;
            for (const char c : rows[i].line) {
                // The quotes stay in the field, so it can be written back without quoting again. A
                // doubled quote flips the state twice, and the comma in "Gamma, Inc" does not
                // split.
                if (c == '"') quoted = !quoted;
                if (c == ',' && !quoted) {
                    fields.push_back(field);
                    field.clear();
                } else {
                    field += c;
                }
            }
            fields.push_back(field);
            // Runs from the last field to the first, matching the reversed header; year comes last
            // and ends the line.
            for (size_t f = fields.size(); f-- > 0;)
                reordered += fields[f] + (f > 0 ? "," : "\n");
        }
        for (int n = 0; n < 5; ++n) {
            const Query q = random_query(rng);
            SCOPED_TRACE("seed " + std::to_string(seed) + " query " + std::to_string(n));
            std::vector<Table> parts;
            parts.push_back(test::table_for(csv_of(rows, 0, a), q));
            parts.push_back(test::table_for(csv_of(rows, a, b), q));
            parts.push_back(test::table_for(reordered, q));
            std::vector<Table> whole;
            whole.push_back(test::table_for(csv_of(rows, 0, rows.size()), q));
            const Result split = answer(q, parts);
            const Result joined = answer(q, whole);
            // Compared as the shown text, which covers row order, keys, cells and the "other" and
            // total rows.
            EXPECT_EQ(test::rows_of(split, q), test::rows_of(joined, q));
            EXPECT_EQ(split.bad_date_rows, joined.bad_date_rows);
            EXPECT_EQ(split.left_out_durations, joined.left_out_durations);
        }
    }
}

TEST(UsageReference, TopAndOtherAddUpToTheTotal) {
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        std::mt19937_64 rng(seed * 31);
        const std::vector<RefRow> rows = random_rows(rng, 100 + rng() % 200);
        Query q = random_query(rng);
        q.keys = {Key::client, Key::day};
        // These measures add up across disjoint groups, which percentiles or distinct clients
        // would not. The first three are counts and the fourth a number, as the sums below expect.
        q.measures = {Measure::connections, Measure::failed, Measure::ticks, Measure::audio};
        q.top = 1 + rng() % 4;
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::vector<Table> tables;
        tables.push_back(test::table_for(csv_of(rows, 0, rows.size()), q));
        const Result r = answer(q, tables);
        int64_t sums[3] = {0, 0, 0};
        double audio = 0;
        std::vector<const Row*> parts;
        for (const Row& row : r.rows)
            parts.push_back(&row);
        // Present only when top cut some groups; without it the rows alone must reach the total.
        if (r.other) parts.push_back(&*r.other);
        for (const Row* row : parts) {
            for (size_t m = 0; m < 3; ++m)
                sums[m] += row->values[m].count;
            audio += row->values[3].number;
        }
        for (size_t m = 0; m < 3; ++m)
            EXPECT_EQ(sums[m], r.total.values[m].count) << measure_name(q.measures[m]);
        EXPECT_NEAR(audio, r.total.values[3].number, 1e-9 * std::max(1.0, audio));
    }
}

}  // namespace
}  // namespace ks::usage
