// Tests of the `report` command line: what is refused before any file is opened, what parses,
// and the time and histogram helpers the page is made with.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kestrovane-stats.hpp"
#include "report/duration_histogram.hpp"
#include "report/parse_report.hpp"
#include "report/write_page.hpp"

namespace ks::report {
namespace {

// Feeds word lists to the command line parser and checks either the error text or the filled-in
// query, then tests the helpers for terminal output, time stamps and duration bins. The parsing
// tests go through parse, which puts the command word in front, so a case lists only the words
// after it. A parsed line carries a result with its outcome and text beside the report query, and
// the tests look at the outcome before they trust the query. No test here opens a file, so the
// file names in the cases need not exist.
ParsedCommandLine parse(std::vector<std::string_view> words) {
    words.insert(words.begin(), "report");
    return parse_command_line(words);
}

// The message may be only a part of the full text, as in the case of --months -1, which leaves out
// the end that quotes the value.
struct ErrorCase {
    std::vector<std::string_view> words;
    std::string_view message;
};

TEST(ReportCommandLine, UsageErrorsComeBeforeAnyFileIsOpened) {
    const ErrorCase cases[] = {
        {{"--top", "0"}, "argument --top: must be a positive whole number (1 or more), got '0'"},
        {{"--top", "1001"}, "argument --top: at most 1000, not 1001"},
        {{"--months", "-1"}, "argument --months: must be a positive whole number"},
        {{"--months", "121"}, "argument --months: at most 120, not 121"},
        {{"-o", ""}, "argument -o/--output: an empty file name (write - for standard output)"},
        {{"--since", "2024-13"}, "argument --since: not a date: '2024-13'"},
        {{"--since", "2024-03", "--until", "2024-02"},
         "argument --since: '2024-03' is after --until '2024-02'"},
        {{"-m", "2"}, "argument -m/--month: a month needs -y/--year"},
        {{"-t", "0"}, "argument -t/--ticks: must be a positive whole number (1 or more), got '0'"},
        // The options of usage that the page has no use for are not taken.
        {{"--format", "json"}, "unrecognized arguments: --format"},
        {{"-b", "client"}, "unrecognized arguments: -b"},
    };
    for (const ErrorCase& c : cases) {
        const ParsedCommandLine parsed = parse(c.words);
        EXPECT_EQ(parsed.result.outcome, cli::Outcome::usage_error) << c.message;
        EXPECT_NE(parsed.result.text.find(c.message), std::string::npos) << parsed.result.text;
        // The usage line must come first, with the message somewhere after it.
        EXPECT_TRUE(parsed.result.text.starts_with("usage: kestrovane-stats report "))
            << parsed.result.text;
    }
}

// Long and short forms of a filter add to one list in the order given: -c a and --client "b c"
// give two clients. A bare file name and one after -f likewise share the list of files. The title
// is kept as typed, with its angle brackets.
TEST(ReportCommandLine, OptionsAndFiltersParseIntoTheQuery) {
    const ParsedCommandLine parsed =
        parse({"-o",   "out.html", "--title", "Q4 <usage>", "--top", "3",        "--months",
               "6",    "--since",  "2024-02", "-c",         "a",     "--client", "b c",
               "--ip", "10.0.0.1", "-t",      "30",         "x.csv", "-f",       "y.csv"});
    ASSERT_EQ(parsed.result.outcome, cli::Outcome::parsed) << parsed.result.text;
    const ReportQuery& q = parsed.report;
    EXPECT_EQ(q.output, "out.html");
    EXPECT_FALSE(q.to_stdout());
    EXPECT_EQ(q.title, "Q4 <usage>");
    EXPECT_EQ(q.top, 3u);
    EXPECT_EQ(q.months, 6u);
    EXPECT_EQ(q.selection.since_text, "2024-02");
    EXPECT_EQ(q.selection.clients, (std::vector<std::string>{"a", "b c"}));
    EXPECT_EQ(q.selection.ips, std::vector<std::string>{"10.0.0.1"});
    EXPECT_EQ(q.selection.tick, 30);
    EXPECT_EQ(q.selection.files, (std::vector<std::string>{"x.csv", "y.csv"}));

    // With no words at all the query holds the defaults, and the page goes to standard output.
    const ParsedCommandLine plain = parse({});
    ASSERT_EQ(plain.result.outcome, cli::Outcome::parsed);
    EXPECT_EQ(plain.report.title, "Kestrovane server usage");
    EXPECT_EQ(plain.report.top, 15u);
    EXPECT_EQ(plain.report.months, 12u);
    EXPECT_EQ(plain.report.selection.tick, 15);
    EXPECT_TRUE(plain.report.to_stdout());
}

// An output that was not given differs from "-": both mean standard output, but only the first is
// refused on a terminal, since "-" asks for it outright.
TEST(ReportCommandLine, TerminalIsRefusedOnlyWithoutOutputOption) {
    ReportQuery q;
    const std::optional<std::string> refusal = terminal_refusal(q, true);
    // Must hold before the text is read through the optional below.
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("-o report.html"), std::string::npos);
    EXPECT_FALSE(terminal_refusal(q, false));
    q.output = "-";
    EXPECT_FALSE(terminal_refusal(q, true));
    q.output = "r.html";
    EXPECT_FALSE(terminal_refusal(q, true));
}

// The two times in 2000 are 86401 seconds apart, which puts the whole of 29 February between them.
// The time of -1 must round down to the day before 1970 rather than towards zero.
TEST(ReportPage, GenerationTimeIsUtcIso8601) {
    const std::pair<int64_t, std::string_view> cases[] = {
        {0, "1970-01-01T00:00:00Z"},         {1766052000, "2025-12-18T10:00:00Z"},
        {951782399, "2000-02-28T23:59:59Z"}, {951868800, "2000-03-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(iso_utc(seconds), text) << seconds;
}

// The width is a round step for a twentieth of the percentile: 0.3 / 20 is 0.015, which becomes
// 0.02, so 0.1, 0.2 and 0.3 fall in bins 5, 10 and 15. Values below zero go to the first bin, so
// -2 is counted with 0 and 4.9. A percentile of zero gives no bins, even when there are durations.
TEST(ReportDurations, BinsEndAtTheNinetyNinthPercentileAndCountEveryDuration) {
    struct Case {
        std::vector<double> durations;
        double p99;
        double width;
        std::vector<int64_t> counts;
    };
    const Case cases[] = {
        // 20 bins of 5 s up to 100 s and one for the rest; a value on an edge opens its bin.
        {{0, 4.9, 5, 99.9, 100, 3600, -2}, 100, 5, {3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                    0, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
        {{0.1, 0.2, 0.3}, 0.3, 0.02, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {{}, 0, 0, {}},
        {{0, 0}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        const DurationHistogram h = histogram_of(c.durations, c.p99);
        EXPECT_DOUBLE_EQ(h.width, c.width) << c.p99;
        EXPECT_EQ(h.counts, c.counts) << c.p99;
    }
}

}  // namespace
}  // namespace ks::report
