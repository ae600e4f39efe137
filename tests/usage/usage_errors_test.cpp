// Every `usage` command line that is refused before any file is opened, and what parses.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kestrovane-stats.hpp"
#include "usage/date_hour.hpp"

namespace ks::usage {
namespace {

// Runs command lines through parse_command_line and checks the outcome and text it returns, and
// for accepted lines also the query it fills in. Refused lines come from a table whose entries are
// wrapped in the subcommand name and a file name before parsing. Accepted lines need only parse,
// while the later tests read back the files, clients and date bounds. The last test also calls
// parse_period directly, since both bounds stand for the edges of a period.
struct ErrorCase {
    std::vector<std::string_view> words;
    // Must match right after "error: " but may stop early, because the test searches for it inside
    // the whole output; several entries leave out the list of choices or the value given.
    std::string_view message;
};

// Dates are checked against the calendar: 1900 and 2023 have no 29 February. Months and hours need
// two digits, so "2024-1" is refused. An option that depends on another is refused without it,
// such as -m without -y.
const ErrorCase error_cases[] = {
    {{"-b", "client,region"},
     "argument -b/--by: invalid choice: 'region' (choose from 'client', 'ip', 'year', 'month', "
     "'day', 'hour', 'hour-of-day', 'weekday', 'status')"},
    {{"-b", "client,"}, "argument -b/--by: invalid choice: ''"},
    {{"-b", "month,month"}, "argument -b/--by: 'month' is given twice"},
    {{"--metrics", "connections,median"}, "argument --metrics: invalid choice: 'median'"},
    {{"--metrics", ""}, "argument --metrics: invalid choice: ''"},
    {{"-u", "hr"}, "argument -u/--unit: invalid choice: 'hr'"},
    {{"-u", "H"}, "argument -u/--unit: invalid choice: 'H'"},
    {{"--format", "xml"}, "argument --format: invalid choice: 'xml'"},
    {{"--sort", "size"}, "argument --sort: invalid choice: 'size'"},
    {{"--until", "2024-02-30"}, "argument --until: not a date: '2024-02-30'"},
    {{"--since", "2023-02-29"}, "argument --since: not a date: '2023-02-29'"},
    {{"--since", "1900-02-29"}, "argument --since: not a date: '1900-02-29'"},
    {{"--since", "2024-13"}, "argument --since: not a date: '2024-13'"},
    {{"--since", "2024-00"}, "argument --since: not a date: '2024-00'"},
    {{"--since", "2024-01-01 24"}, "argument --since: not a date: '2024-01-01 24'"},
    {{"--since", "2024-1"}, "argument --since: not a date: '2024-1'"},
    {{"--since", "2024-01-01 5"}, "argument --since: not a date: '2024-01-01 5'"},
    {{"--since", "2024-01-01X05"}, "argument --since: not a date: '2024-01-01X05'"},
    {{"--since", "0000"}, "argument --since: not a date: '0000'"},
    {{"--since", "2024-03", "--until", "2024-02"},
     "argument --since: '2024-03' is after --until '2024-02'"},
    {{"--since", "2024-02-29 01", "--until", "2024-02-29 00"},
     "argument --since: '2024-02-29 01' is after --until '2024-02-29 00'"},
    {{"--top", "0"}, "argument --top: must be a positive whole number (1 or more), got '0'"},
    {{"-t", "0"}, "argument -t/--ticks: must be a positive whole number (1 or more), got '0'"},
    {{"-t", "-15"}, "argument -t/--ticks: must be a positive whole number"},
    {{"-m", "2"}, "argument -m/--month: a month needs -y/--year"},
    {{"-y", "2024", "-d", "2"}, "argument -d/--day: a day needs -m/--month"},
    {{"-y", "2024", "-m", "13"}, "argument -m/--month: no such month: 13"},
    {{"-y", "2023", "-m", "2", "-d", "29"}, "argument -d/--day: no such day: 2023-2-29"},
    {{"--ok", "--failed"}, "argument --ok: not allowed with argument --failed"},
    {{"--ok=yes"}, "argument --ok: ignored explicit argument 'yes'"},
};

TEST(UsageErrors, RefusedWithTheirMessage) {
    for (const ErrorCase& c : error_cases) {
        std::vector<std::string_view> words{"usage"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        // The file name goes last, so a case that ends in an option with its value keeps that
        // value.
        words.emplace_back("no-such-file.csv");
        const ParsedCommandLine parsed = parse_command_line(words);
        // Names the case in each failure below, since all cases share the same checks.
        SCOPED_TRACE(std::string(c.message));
        EXPECT_EQ(parsed.result.outcome, cli::Outcome::usage_error);
        EXPECT_TRUE(parsed.result.text.starts_with("usage: kestrovane-stats usage [-h]"))
            << parsed.result.text;
        // The leading newline requires the error to start its own line, after the usage text.
        EXPECT_NE(
            parsed.result.text.find("\nkestrovane-stats usage: error: " + std::string(c.message)),
            std::string::npos)
            << parsed.result.text;
    }
}

// Counterparts of the refusals: equal bounds are no reversed range, 2000 is a leap year although
// 1900 is not, and the hour may follow a "T" or a space.
TEST(UsageErrors, AcceptedForms) {
    const std::vector<std::vector<std::string_view>> accepted{
        {"--since", "2024-02-29", "--until", "2024-02-29"},
        {"--since", "2000-02-29"},
        {"--since", "2024-06-13T10", "--until", "2024-06-13 10"},
        {"-u", "minutes", "-t", "1", "--top", "1", "--ok", "--totals", "--format", "ndjson"},
        {"-y", "2024", "-m", "2", "-d", "29"},
        {"-b", "client,ip,year,month,day,hour,hour-of-day,weekday,status", "--metrics",
         "connections,failed,failed-pct,audio,mean,min,max,p50,p90,p95,p99,ticks,clients,ips,"
         "first,last,audio-pct"},
    };
    for (const auto& words : accepted) {
        std::vector<std::string_view> line{"usage"};
        line.insert(line.end(), words.begin(), words.end());
        EXPECT_EQ(parse_command_line(line).result.outcome, cli::Outcome::parsed)
            << parse_command_line(line).result.text;
    }
}

// Bare names, -f and --file= all feed one list, so their relative order survives; "-" counts as a
// file, and the value of -c goes to the clients without disturbing that order.
TEST(UsageErrors, FilesInTheOrderGivenWhateverTheirForm) {
    const ParsedCommandLine parsed =
        parse_command_line({{"usage", "a.csv", "-f", "b.gz", "-", "--file=c", "-c", "x", "d"}});
    ASSERT_EQ(parsed.result.outcome, cli::Outcome::parsed) << parsed.result.text;
    EXPECT_EQ(parsed.query.files, (std::vector<std::string>{"a.csv", "b.gz", "-", "c", "d"}));
    EXPECT_EQ(parsed.query.clients, (std::vector<std::string>{"x"}));
}

// A bound shorter than an hour's full form widens to its period: --since takes the first hour and
// --until the last. With "2024-02" for both, the query spans all 29 days, 696 hours.
TEST(UsageErrors, BoundsCoverTheirWholePeriod) {
    const ParsedCommandLine parsed =
        parse_command_line({{"usage", "--since", "2024-02", "--until", "2024-02"}});
    // Stops here on a refused line, before the bounds are dereferenced.
    ASSERT_EQ(parsed.result.outcome, cli::Outcome::parsed);
    EXPECT_EQ(date_hour_text(*parsed.query.since), "2024-02-01 00");
    EXPECT_EQ(date_hour_text(*parsed.query.until), "2024-02-29 23");
    // 2100 is divisible by 100 but not by 400, so its February ends on the 28th. A text that names
    // an hour has that hour as both first and last.
    const struct {
        std::string_view text, first, last;
    } periods[] = {
        {"2023", "2023-01-01 00", "2023-12-31 23"},
        {"2023-02", "2023-02-01 00", "2023-02-28 23"},
        {"2100-02", "2100-02-01 00", "2100-02-28 23"},
        {"2024-12-31", "2024-12-31 00", "2024-12-31 23"},
        {"1969-12-31T07", "1969-12-31 07", "1969-12-31 07"},
    };
    for (const auto& p : periods) {
        const auto range = parse_period(p.text);
        ASSERT_TRUE(range) << p.text;
        EXPECT_EQ(date_hour_text(range->first), p.first);
        EXPECT_EQ(date_hour_text(range->last), p.last);
    }
}

}  // namespace
}  // namespace ks::usage
