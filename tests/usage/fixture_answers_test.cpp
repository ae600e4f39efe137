// Every key, filter and measure of `usage` on a small table whose answers are worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "printed.hpp"
#include "usage/query_support.hpp"
#include "usage/write.hpp"

namespace ks::usage {
namespace {

using test::query_of;
using test::rows_of;
using test::table_for;

// Weekdays: 2024-02-28 is a Wednesday, 2023-12-31 a Sunday. The last row's date does not exist;
// the fourth row has no duration. Durations sorted: 15, 30, 60, 90.5, 100.
constexpr std::string_view fixture =
    "year,month,day,hour,client,ip,blocks,audio_duration\n"
    "2024,2,28,10,acme,10.0.0.1,5,30\n"
    "2024,2,29,23,acme,10.0.0.2,0,60\n"
    "2024,3,1,0,beta,10.0.0.1,7,90.5\n"
    "2024,3,1,0,acme,10.0.0.1,3,\n"
    "2023,12,31,5,beta,10.0.0.3,0,15\n"
    "2024,2,30,1,beta,10.0.0.3,4,100\n";

// One query, given as its command-line words, with the rows and the two counts of its result.
struct FixtureCase {
    std::vector<std::string_view> words;
    // In the form of rows_of: the keys, a bar, then the measures in the order asked for. Without
    // keys the row starts at the bar.
    std::vector<std::string> rows;
    // Rows set aside because their date does not exist. The row of 2024-02-30 counts here once a
    // key or filter needs the date, and the connections then add up to 5; otherwise it is a row
    // like the others, and they add up to 6.
    int64_t bad_dates = 0;
    // Selected rows without a duration, counted only when a measure or the sort needs durations.
    // `connections` by client gives 0 on its own but 1 with --sort max; --failed gives 0 because
    // the row without a duration has 3 blocks and so did not fail.
    int64_t left_out = 0;
};

// How the less obvious figures arise. The mean leaves out the row without a duration: acme has
// three connections, but its mean is (30 + 60) / 2 = 45. Distinct counts are not added up: each
// client has 2 addresses, yet the total is 3, since both use 10.0.0.1. The 11 ticks of 30 seconds
// cannot come from the summed audio, as 295.5 / 30 rounds up to 10. The (other) row has a median
// of its own, 60 from 15, 60 and 100. Sorting by a measure puts the largest first, so beta, with
// 100, precedes acme, with 60.
const FixtureCase fixture_cases[] = {
    // No key: one row for everything; the bad date counts, since no date is asked for.
    {{"-u", "s"}, {"| 6 2 295.500 20"}, 0, 1},
    {{"-u", "m", "--metrics", "audio"}, {"| 4.925"}, 0, 1},
    {{"--metrics", "audio,connections"}, {"| 0.082 6"}, 0, 1},
    {{"-u", "seconds", "-t", "30", "--metrics", "ticks"}, {"| 11"}, 0, 1},
    {{"-b", "client", "-u", "s", "--metrics",
      "connections,failed,failed-pct,audio,mean,min,max,clients,ips"},
     {"acme | 3 1 33.3 90.000 45.000 30.000 60.000 1 2",
      "beta | 3 1 33.3 205.500 68.500 15.000 100.000 1 2",
      "(total) | 6 2 33.3 295.500 59.100 15.000 100.000 2 3"},
     0,
     1},
    {{"-b", "month", "-u", "s"},
     {"2023-12 | 1 1 15.000 1", "2024-02 | 2 1 90.000 6", "2024-03 | 2 0 90.500 6",
      "(total) | 5 2 195.500 13"},
     1,
     1},
    {{"-b", "year", "--metrics", "connections"}, {"2023 | 1", "2024 | 4", "(total) | 5"}, 1, 0},
    {{"-b", "day", "--metrics", "connections"},
     {"2023-12-31 | 1", "2024-02-28 | 1", "2024-02-29 | 1", "2024-03-01 | 2", "(total) | 5"},
     1,
     0},
    {{"-b", "hour", "--metrics", "connections"},
     {"2023-12-31 05 | 1", "2024-02-28 10 | 1", "2024-02-29 23 | 1", "2024-03-01 00 | 2",
      "(total) | 5"},
     1,
     0},
    {{"-b", "hour-of-day", "--metrics", "connections"},
     {"0 | 2", "5 | 1", "10 | 1", "23 | 1", "(total) | 5"},
     1,
     0},
    {{"-b", "weekday", "--metrics", "connections"},
     {"Wed | 1", "Thu | 1", "Fri | 2", "Sun | 1", "(total) | 5"},
     1,
     0},
    {{"-b", "status", "--metrics", "connections"}, {"ok | 4", "failed | 2", "(total) | 6"}, 0, 0},
    {{"-b", "client,month", "--metrics", "connections"},
     {"acme 2024-02 | 2", "acme 2024-03 | 1", "beta 2023-12 | 1", "beta 2024-03 | 1",
      "(total) | 5"},
     1,
     0},
    // The leap day's last hour is in February; the first hour of March is not.
    {{"--until", "2024-02", "--metrics", "connections,first,last"},
     {"| 3 2023-12-31 05 2024-02-29 23"},
     1,
     0},
    {{"--since", "2024-02-29T23", "--metrics", "connections"}, {"| 3"}, 1, 0},
    {{"--since", "2024-03-01 00", "--until", "2024-03-01 00", "--metrics", "connections"},
     {"| 2"},
     1,
     0},
    {{"--since", "2024", "--until", "2024-02-29", "--metrics", "connections"}, {"| 2"}, 1, 0},
    {{"-y", "2024", "-m", "3", "--metrics", "connections"}, {"| 2"}, 1, 0},
    {{"-y", "2024", "-m", "2", "-d", "29", "--metrics", "connections"}, {"| 1"}, 1, 0},
    {{"-c", "acme", "--ip", "10.0.0.1", "--metrics", "connections"}, {"| 2"}, 0, 0},
    {{"-c", "acme", "-c", "beta", "--ip", "10.0.0.3", "--metrics", "connections"}, {"| 2"}, 0, 0},
    {{"-c", "nobody", "--metrics", "connections,mean"}, {"| 0 -"}, 0, 0},
    {{"--failed", "-u", "s", "--metrics", "connections,audio"}, {"| 2 75.000"}, 0, 0},
    {{"--ok", "-u", "s", "--metrics", "connections,audio"}, {"| 4 220.500"}, 0, 1},
    // Percentiles interpolate between the two nearest ranks: p90 sits at rank 3.6 of 0-4.
    {{"-u", "s", "--metrics", "p50,p90,p95,p99"}, {"| 60.000 96.200 98.100 99.620"}, 0, 1},
    {{"-b", "client", "-u", "s", "--metrics", "p50,audio-pct"},
     {"acme | 45.000 30.5", "beta | 90.500 69.5", "(total) | 60.000 100.0"},
     0,
     1},
    {{"-b", "ip", "--sort", "connections", "--top", "1", "-u", "s", "--metrics",
      "connections,p50,clients"},
     {"10.0.0.1 | 3 60.250 2", "(other) | 3 60.000 2", "(total) | 6 60.000 2"},
     0,
     1},
    // Ties of the sort measure go by the keys.
    {{"-b", "client", "--sort", "failed", "--metrics", "failed"},
     {"acme | 1", "beta | 1", "(total) | 2"},
     0,
     0},
    {{"-b", "client", "--sort", "max", "-u", "s", "--metrics", "connections"},
     {"beta | 3", "acme | 3", "(total) | 6"},
     0,
     1},
};

TEST(UsageFixture, AnswersWorkedOutByHand) {
    for (const FixtureCase& c : fixture_cases) {
        std::string words;
        for (const std::string_view w : c.words)
            words += std::string(w) + " ";
        // All cases share one test, so the words of the query are what tells a failing one apart.
        SCOPED_TRACE(words);
        const Query query = query_of(c.words);
        std::vector<Table> tables;
        // Built afresh for each case, because table_for takes the query as well as the text.
        tables.push_back(table_for(fixture, query));
        const Result result = answer(query, tables);
        EXPECT_EQ(rows_of(result, query), c.rows);
        EXPECT_EQ(result.bad_date_rows, c.bad_dates);
        EXPECT_EQ(result.left_out_durations, c.left_out);
    }
}

// The first column is 8 wide, set by the first client: 8 characters, though 10 bytes, as its two
// accented letters take two bytes each. The other client is 6 wide once its control character is
// written as four characters. Two spaces separate the columns; keys are aligned left and numbers
// right. The comma needs quotes in the CSV input but gets none in this output.
TEST(UsageFixture, TextTableAlignsColumns) {
    const Query query = query_of({"-b", "client", "-u", "s", "--metrics", "connections,audio"});
    std::vector<Table> tables;
    tables.push_back(
        table_for("year,month,day,hour,client,ip,blocks,audio_duration\n"
                  "2024,1,1,0,\"Z\xc3\xa9, S\xc3\xa0rl\",a,1,1000\n2024,1,1,0,\"x\x01y\",b,1,2\n",
                  query));
    ks::test::Printed printed;
    write_usage(answer(query, tables), query, Format::text, printed.out);
    // Widths count characters, not bytes; a control character is escaped before it is measured.
    // Texts sort by bytes: "Z" before "x".
    EXPECT_EQ(printed.text(),
              "client    connections     audio\n"
              "Z\xc3\xa9, S\xc3\xa0rl            1  1000.000\n"
              "x\\x01y              1     2.000\n"
              "(total)             2  1002.000\n");
}

// With no keys, one group covers the whole table, so neither a key column nor a separate (total)
// line is printed. The query names no measures either, so this also pins the default ones and
// their order.
TEST(UsageFixture, WithoutKeysTheOneRowIsTheTotal) {
    const Query query = query_of({"-u", "s"});
    std::vector<Table> tables;
    tables.push_back(table_for(fixture, query));
    ks::test::Printed printed;
    write_usage(answer(query, tables), query, Format::text, printed.out);
    EXPECT_EQ(printed.text(),
              "connections  failed    audio  ticks\n"
              "          6       2  295.500     20\n");
}

TEST(UsageFixture, AMissingColumnNamesTheColumnAndTheFile) {
    const Query query = query_of({"-b", "ip"});
    std::vector<Table> tables;
    tables.push_back(
        table_for("year,month,day,hour,client,blocks,audio_duration\n"
                  "2024,1,1,0,a,1,3\n",
                  query));
    // Caught by hand instead of with EXPECT_THROW, because the message is checked as well as the
    // type. An exception of another type would leave the test body, which GoogleTest also reports
    // as a failure.
    try {
        answer(query, tables);
        // Reached only if `answer` returns; without it the test would pass when nothing is thrown.
        FAIL() << "no failure";
    } catch (const MissingColumnError& e) {
        EXPECT_NE(std::string(e.what()).find("ip"), std::string::npos) << e.what();
        // The table was read from text, not from a file on disk, so the message has `<text>` where
        // a file's name would be.
        EXPECT_NE(std::string(e.what()).find("<text>"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace ks::usage
