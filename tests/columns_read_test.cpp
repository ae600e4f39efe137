// The columns a command line keeps are enough for its query: every answer equals the answer over
// the table with every column stored, and no query reads what was not kept.
#include "columns_read.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "connections.hpp"
#include "data_process.hpp"
#include "error.hpp"
#include "kestrovane-stats.hpp"
#include "print/text_form.hpp"
#include "printed.hpp"
#include "test_files.hpp"

namespace ks {
namespace {

// 90 rows: missing cells in the first column and in ip, a late text in blocks of a few rows,
// client names that repeat, durations with missing cells.
std::string data() {
    std::string csv = "year,month,day,hour,client,ip,blocks,audio_duration\n";
    for (int r = 0; r < 90; ++r) {
        csv += (r % 17 == 3 ? std::string() : std::to_string(2020 + r % 3)) + ",";
        csv += std::to_string(1 + r % 12) + "," + std::to_string(1 + r % 28) + ",";
        csv += std::to_string(r % 24) + ",c" + std::to_string(r % 4) + ",";
        csv += (r % 11 == 0 ? std::string("NA") : "10.0.0." + std::to_string(r % 5)) + ",";
        csv += std::to_string(r % 3) + "," + (r % 13 == 0 ? "" : std::to_string(r) + ".5") + "\n";
    }
    return csv;
}

// Both what the table writes to its stream and what the query returns are kept, so a difference in
// messages counts as much as one in numbers.
struct Answer {
    std::string printed;
    std::string answer;
};

using Query = std::string (*)(Connections&, const Args&);

// Loads `path` keeping `kept`, then asks `query`.
template <class T>
Answer run(const std::string& path, const KeptColumns& kept, const Args& args, Query query) {
    // The stream is shared by loading and asking. Its text is read last, so that it covers the
    // output of both.
    test::Printed printed;
    T table(path, printed.out, kept);
    Answer r;
    r.answer = query(table, args);
    r.printed = printed.text();
    return r;
}

// Only the arguments are passed on and the outcome is not looked at, so the words have to form a
// valid line.
Args args_of(std::vector<std::string_view> words) {
    return parse_command_line(words).args;
}

std::string total(Connections& c, const Args&) {
    return text_form_integer(DataProcess::count(c.get_number_all_connections()));
}
// The result names a table and rows but no column, so the first column of that table is paired
// with the rows for counting.
std::string failed(Connections& c, const Args&) {
    TableSelection f = c.get_number_unreestablished_connections();
    return text_form_integer(
        DataProcess::count(Selection{&f.table->columns.front(), std::move(f.rows)}));
}
// The cast relies on `run` building a StreamDuration for each case. The tick length is fixed at
// 15, the default of -t, and does not come from the arguments.
std::string detail(Connections& c, const Args& a) {
    const Selection s =
        static_cast<StreamDuration&>(c).get_detail_per_select(a.client, a.year, a.month, a.day);
    return text_form(DataProcess::aggregate("sum", s)) + " " +
           text_form_integer(DataProcess::get_ticks(s, 15));
}

TEST(ColumnsRead, AnswersEqualThoseOverEveryColumnStored) {
    test::ScratchDir dir;
    const std::string path = (dir.path() / "c.csv").string();
    test::write_file(path, data());
    // The filters cover matches and misses. Client c0 on 2020-1-1 fits rows 0 and 84, of which
    // only the second has a duration, 84.5. For 2020-5-5 no row fits: month 5 needs r % 12 == 4,
    // which makes r % 3 equal 1 and the year 2021.
    const std::vector<std::pair<std::vector<std::string_view>, Query>> cases = {
        {{"connection", "-g", "total"}, total},
        {{"connection", "-g", "failed"}, failed},
        {{"stream", "-a", "sum", "-s", "detail", "-c", "c1"}, detail},
        {{"stream", "-a", "sum", "-s", "detail", "-c", "c1", "-y", "2021"}, detail},
        {{"stream", "-a", "sum", "-s", "detail", "-c", "c2", "-y", "2022", "-m", "3"}, detail},
        {{"stream", "-a", "sum", "-s", "detail", "-y", "2020", "-m", "5", "-d", "5"}, detail},
        {{"stream", "-a", "sum", "-s", "detail", "-c", "c0", "-y", "2020", "-m", "1", "-d", "1"},
         detail},
        {{"stream", "-a", "sum", "-s", "detail", "-c", "nobody", "-y", "2021"}, detail},
    };
    // The detail lines that the command refuses before selecting (a month without a year) never
    // reach the query.
    for (const auto& [words, query] : cases) {
        const Args args = args_of(words);
        // No expected values are written down: the load with all columns is the reference. Both
        // runs get the same file, arguments and query, so a difference can only come from the
        // columns kept.
        const Answer whole = run<StreamDuration>(path, KeptColumns::all(), args, query);
        const Answer kept = run<StreamDuration>(path, columns_read(args), args, query);
        EXPECT_EQ(kept.printed, whole.printed) << words[2] << " " << words.back();
        EXPECT_EQ(kept.answer, whole.answer) << words[2] << " " << words.back();
    }
}

// Runs whole commands through stats_main and does not compare answers. A query that needs a column
// left out is expected to show up as an exception.
TEST(ColumnsRead, NoCommandLineReadsWhatItDidNotKeep) {
    test::ScratchDir dir;
    const std::string path = (dir.path() / "c.csv").string();
    test::write_file(path, data());
    std::vector<std::vector<std::string_view>> lines;
    for (const std::string_view get : {"first", "last", "total", "failed", "client", "ip", "year"})
        lines.push_back({"connection", "-g", get});
    for (const std::string_view select : {"server", "client", "month", "ip", "year"})
        lines.push_back({"stream", "-a", "mean", "-s", select});
    for (const std::string_view get : {"client", "ip", "year"})
        lines.push_back({"infos", "-g", get});
    lines.push_back({"stream", "-a", "max", "-s", "detail", "-c", "c3", "-y", "2020"});
    lines.push_back({"stream", "-a", "min", "-s", "detail", "-d", "4"});
    // Copied for each round, since the file option is appended to it. The added view points into
    // `path`, which outlives the loop.
    for (std::vector<std::string_view> words : lines) {
        words.push_back("-f");
        words.push_back(path);
        test::Printed printed;
        EXPECT_NO_THROW(stats_main(args_of(words), printed.out)) << words[0] << " " << words[2];
    }
}

}  // namespace
}  // namespace ks
