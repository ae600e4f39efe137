// Tests of the CSV, TSV, JSON and NDJSON answers, on a hand-made result whose texts need every
// escape and whose cells hold every kind of value.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "printed.hpp"
#include "usage/date_hour.hpp"
#include "usage/write.hpp"

namespace ks::usage {
namespace {

Cell count(const int64_t n) {
    return {.kind = Cell::Kind::count, .count = n, .number = 0};
}
Cell number(const double x) {
    return {.kind = Cell::Kind::number, .count = 0, .number = x};
}
Cell date_hour(const int64_t year, const int64_t month, const int64_t day, const int64_t hour) {
    return {.kind = Cell::Kind::date_hour,
            .count = hour_number(day_number(year, month, day), hour),
            .number = 0};
}
constexpr Cell none{};

KeyValue client(std::string name) {
    return {.number = 0, .text = std::move(name)};
}
KeyValue month(const int64_t year, const int64_t m) {
    return {.number = year * 12 + m - 1, .text = {}};
}

Query client_month_query() {
    Query query;
    query.keys = {Key::client, Key::month};
    query.measures = {Measure::connections, Measure::audio, Measure::p95, Measure::first,
                      Measure::failed_pct};
    return query;
}

// Two groups whose client names need quoting or escaping, one without durations (p95 has no
// value) and with a mean that is not a number, an `(other)` row and the `(total)` row.
Result answer() {
    Result result;
    result.rows.push_back({.keys = {client("acme, \"east\""), month(2024, 2)},
                           .values = {count(3), number(0.5), number(0.25),
                                      date_hour(2024, 2, 29, 23), number(100.0 / 3.0)}});
    result.rows.push_back({.keys = {client("tab\there\\"), month(2024, 12)},
                           .values = {count(1), number(0), none, date_hour(2024, 12, 1, 0),
                                      number(std::numeric_limits<double>::quiet_NaN())}});
    result.other =
        Row{.keys = {},
            .values = {count(2), number(1e-7), number(2.5), date_hour(2023, 1, 2, 9), number(0)}};
    result.total = Row{.keys = {},
                       .values = {count(6), number(0.5000001), number(2.25),
                                  date_hour(2023, 1, 2, 9), number(50)}};
    result.dropped_lines = 2;
    result.bad_date_rows = 3;
    result.left_out_durations = 1;
    return result;
}

std::string written(const Result& result, const Query& query, const Format format) {
    test::Printed printed;
    write_usage(result, query, format, printed.out);
    return printed.text();
}

TEST(UsageWriteMachine, CsvIsExactQuotedWhereNeededAndEmptyWithoutValue) {
    Query query = client_month_query();
    const std::string rows =
        "client,month,connections,audio,p95,first,failed-pct\n"
        "\"acme, \"\"east\"\"\",2024-02,3,0.5,0.25,2024-02-29 23,33.333333333333336\n"
        "tab\there\\,2024-12,1,0,,2024-12-01 00,\n"
        "(other),(other),2,1e-07,2.5,2023-01-02 09,0\n";
    EXPECT_EQ(written(answer(), query, Format::csv), rows);
    query.totals = true;
    EXPECT_EQ(written(answer(), query, Format::csv),
              rows + "(total),(total),6,0.5000001,2.25,2023-01-02 09,50\n");
}

TEST(UsageWriteMachine, TsvEscapesDataTextsOnly) {
    Query query = client_month_query();
    query.totals = true;
    EXPECT_EQ(written(answer(), query, Format::tsv),
              "client\tmonth\tconnections\taudio\tp95\tfirst\tfailed-pct\n"
              "acme, \"east\"\t2024-02\t3\t0.5\t0.25\t2024-02-29 23\t33.333333333333336\n"
              "tab\\there\\\\\t2024-12\t1\t0\t\t2024-12-01 00\t\n"
              "(other)\t(other)\t2\t1e-07\t2.5\t2023-01-02 09\t0\n"
              "(total)\t(total)\t6\t0.5000001\t2.25\t2023-01-02 09\t50\n");
}

TEST(UsageWriteMachine, JsonDocumentHoldsQueryRowsOtherTotalAndCounts) {
    Query query = client_month_query();
    query.since = 0;
    query.since_text = "2023-01";
    query.clients = {"acme, \"east\"", "tab\there\\"};
    query.status = StatusFilter::ok;
    query.sort = Measure::audio;
    query.top = 2;
    query.files = {"report.csv", "-"};
    EXPECT_EQ(written(answer(), query, Format::json),
              R"json({"schema": "kestrovane-stats.usage/1",
 "query": {"by": ["client", "month"], "metrics": ["connections", "audio", "p95", "first", "failed-pct"], "unit": "h", "tick": 15, "since": "2023-01", "until": null, "year": null, "month": null, "day": null, "clients": ["acme, \"east\"", "tab\there\\"], "ips": [], "status": "ok", "sort": "audio", "top": 2, "files": ["report.csv", "-"]},
 "rows": [
  {"client": "acme, \"east\"", "month": "2024-02", "connections": 3, "audio": 0.5, "p95": 0.25, "first": "2024-02-29 23", "failed-pct": 33.333333333333336},
  {"client": "tab\there\\", "month": "2024-12", "connections": 1, "audio": 0, "p95": null, "first": "2024-12-01 00", "failed-pct": null}
 ],
 "other": {"client": "(other)", "month": "(other)", "connections": 2, "audio": 1e-07, "p95": 2.5, "first": "2023-01-02 09", "failed-pct": 0},
 "total": {"client": "(total)", "month": "(total)", "connections": 6, "audio": 0.5000001, "p95": 2.25, "first": "2023-01-02 09", "failed-pct": 50},
 "skipped_lines": 5,
 "left_out_durations": 1}
)json");
}

// Without keys everything is one group, the total: it is the one row of every format, once, even
// when nothing was selected; "other" is null and the totals flag changes nothing.
TEST(UsageWriteMachine, WithoutKeysTheTotalIsTheOneRow) {
    Query query;
    query.measures = {Measure::connections, Measure::mean};
    query.unit = Unit::second;
    Result result;
    result.rows.push_back({.keys = {}, .values = {count(0), none}});
    result.total = result.rows.front();
    const std::string expected =
        R"json({"schema": "kestrovane-stats.usage/1",
 "query": {"by": [], "metrics": ["connections", "mean"], "unit": "s", "tick": 15, "since": null, "until": null, "year": null, "month": null, "day": null, "clients": [], "ips": [], "status": "any", "sort": null, "top": null, "files": []},
 "rows": [
  {"connections": 0, "mean": null}
 ],
 "other": null,
 "total": {"connections": 0, "mean": null},
 "skipped_lines": 0,
 "left_out_durations": 0}
)json";
    EXPECT_EQ(written(result, query, Format::json), expected);
    query.totals = true;
    EXPECT_EQ(written(result, query, Format::json), expected);
    // The one row is the total already: no second, unlabelled copy of it.
    EXPECT_EQ(written(result, query, Format::csv), "connections,mean\n0,\n");
    EXPECT_EQ(written(result, query, Format::ndjson), "{\"connections\": 0, \"mean\": null}\n");
    // Nothing selected: the one row is still there, as the text table shows it.
    result.rows.clear();
    EXPECT_EQ(written(result, query, Format::json), expected);
    EXPECT_EQ(written(result, query, Format::csv), "connections,mean\n0,\n");
}

// One column without a value: CSV writes an empty quoted field, since a blank line reads as no row
// at all; TSV has no quoting, so its line stays empty (a reader splitting lines at tabs gets the
// one empty field).
TEST(UsageWriteMachine, LoneEmptyFieldIsNoBlankLine) {
    Query query;
    query.measures = {Measure::mean};
    Result result;
    result.total = Row{.keys = {}, .values = {none}};
    EXPECT_EQ(written(result, query, Format::csv), "mean\n\"\"\n");
    EXPECT_EQ(written(result, query, Format::tsv), "mean\n\n");
}

TEST(UsageWriteMachine, NdjsonOneObjectPerLineTotalOnlyWhenAsked) {
    Query query = client_month_query();
    query.measures = {Measure::connections};
    Result result;
    result.rows.push_back({.keys = {client("a\nb"), month(2024, 1)}, .values = {count(1)}});
    result.other = Row{.keys = {}, .values = {count(2)}};
    result.total = Row{.keys = {}, .values = {count(3)}};
    const std::string rows =
        "{\"client\": \"a\\nb\", \"month\": \"2024-01\", \"connections\": 1}\n"
        "{\"client\": \"(other)\", \"month\": \"(other)\", \"connections\": 2}\n";
    EXPECT_EQ(written(result, query, Format::ndjson), rows);
    query.totals = true;
    EXPECT_EQ(written(result, query, Format::ndjson),
              rows + "{\"client\": \"(total)\", \"month\": \"(total)\", \"connections\": 3}\n");
}

// More rows than are formed at once, in several stretches on several threads: every line comes
// once, in the order of the rows, then (other) and (total).
TEST(UsageWriteMachine, ManyRowsKeepTheirOrder) {
    Query query = client_month_query();
    query.measures = {Measure::connections};
    query.totals = true;
    Result result;
    const int64_t n = (int64_t{1} << 15) * 20 + 12345;
    result.rows.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        result.rows.push_back(
            {.keys = {client(i % 2 ? "a,b" : "c"), month(2000 + i / 12, 1 + i % 12)},
             .values = {count(i)}});
    result.other = Row{.keys = {}, .values = {count(-1)}};
    result.total = Row{.keys = {}, .values = {count(-2)}};
    for (const Format format : {Format::csv, Format::tsv}) {
        const std::string text = written(result, query, format);
        const char sep = format == Format::csv ? ',' : '\t';
        const std::string a = format == Format::csv ? "\"a,b\"" : "a,b";
        size_t at = text.find('\n') + 1;
        for (int64_t i = 0; i < n; ++i) {
            const std::string want = std::string(i % 2 ? a : "c") + sep +
                                     key_text(Key::month, month(2000 + i / 12, 1 + i % 12)) + sep +
                                     std::to_string(i) + "\n";
            ASSERT_EQ(text.compare(at, want.size(), want), 0) << "row " << i;
            at += want.size();
        }
        EXPECT_EQ(text.substr(at), std::string("(other)") + sep + "(other)" + sep + "-1\n" +
                                       "(total)" + sep + "(total)" + sep + "-2\n");
    }
}

}  // namespace
}  // namespace ks::usage
