// Tests of the connection, stream and category queries over small data files.
#include "connections.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "data_process.hpp"
#include "error.hpp"
#include "print/text_form.hpp"
#include "printed.hpp"
#include "table/require_column.hpp"

namespace ks {
namespace {

namespace fs = std::filesystem;

using test::Printed;

/// A query object loaded from a data file, with its echo set apart from what follows.
template <class T>
struct Loaded {
    // Has to be declared before data, whose constructor already writes to printed.out and whose
    // queries go on printing there. Members are destroyed in reverse order, so the stream also
    // outlives the query object.
    Printed printed;
    T data;
    // Initialised after data, once loading has printed its echo. Taking the text here empties the
    // buffer, so a later printed.take() returns just what the queries printed since.
    std::string echo = printed.take();

    explicit Loaded(const std::string& path) : data(path, printed.out) {}
};

// Gives each test its own directory for data files. The test suites without parameters are aliases
// of this class, the others derive from it and add their parameter.
class DataFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        // Names of parameterised tests hold slashes, such as "Table/Failed". Left in, they would
        // split the name into nested directories, and TearDown would remove just the innermost
        // one.
        for (char& c : name)
            if (c == '/') c = '-';
        // The process number keeps apart runs of the same test that go on at the same time.
        dir_ = fs::temp_directory_path() / ("ks-queries-" + std::to_string(getpid()) + "-" + name);
        // Process numbers are reused, so a run that ended before its TearDown may have left a
        // directory of this name. It is cleared to start empty.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the text to a new file and returns its path. The counter gives each call its own
    // name, data0.csv, data1.csv and so on, so a test can hold several files. The temporary stream
    // is closed at the end of its statement, so the content is complete before the path is handed
    // out. Binary mode keeps line ends as given.
    std::string file(std::string_view csv) {
        const fs::path path = dir_ / ("data" + std::to_string(files_++) + ".csv");
        std::ofstream(path, std::ios::binary) << csv;
        return path.string();
    }

  private:
    fs::path dir_;
    int files_ = 0;
};

// Short form for the tables of detail queries; it converts to an empty optional of either type,
// text or number.
constexpr std::nullopt_t no = std::nullopt;

// The column order that the rows in this file follow, unless a test brings its own header. Being
// constexpr, it is ready before the constants below are built from it.
constexpr std::string_view kHeader = "year,month,day,hour,client,ip,blocks,audio_duration\n";

// Puts the header in front of rows that bring their own line feeds. Empty rows give a table that
// has its eight columns but no data.
std::string csv(std::string_view rows) {
    return std::string(kHeader) + std::string(rows);
}

// Three rows with acme twice and beta once, 2021 twice and 2022 once, and a single 0 in blocks, in
// row 1. Tables that pass their rows through csv() use kNormal.substr(kHeader.size()), as the
// header would otherwise appear twice.
const std::string kNormal =
    csv("2021,7,13,10,acme,10.0.0.1,12,45.5\n"
        "2021,11,2,9,beta,10.0.0.2,0,30\n"
        "2022,12,31,23,acme,10.0.0.1,5,90\n");

// Turns the group keys into text in their own order, so that number and text keys can be compared
// with one kind of list.
std::vector<std::string> key_texts(const DurationGroups& g) {
    std::vector<std::string> out;
    for (const Value& k : g.keys())
        out.push_back(text_form(k));
    return out;
}

// Lists row numbers, counted from 0 without the header line, in the order in which the selection
// visits them.
std::vector<size_t> rows_of(const Selection& s) {
    std::vector<size_t> out;
    s.for_each_row([&](size_t r) { out.push_back(r); });
    return out;
}

// A missing column, named in the message as the one that is missing.
void expect_names_column(const MissingColumnError& e, std::string_view column) {
    const std::string message = e.what();
    const std::string name(column);
    // The quotes, of either kind, are part of the search: a bare "ip" could also be found inside a
    // longer word of the message.
    EXPECT_TRUE(message.find('"' + name + '"') != std::string::npos ||
                message.find('\'' + name + '\'') != std::string::npos)
        << message;
}

using Connection = DataFiles;

TEST_F(Connection, LoadingEchoesTheTable) {
    Loaded<Connections> c(file(kNormal));
    EXPECT_NE(c.echo.find("audio_duration"), std::string::npos);
    EXPECT_NE(c.echo.find("acme"), std::string::npos);
    EXPECT_EQ(c.data.df.rows, 3u);
}

TEST_F(Connection, PathThatIsNoRegularFileFailsBeforeAnyEcho) {
    Printed printed;
    const std::string dir = file(kNormal) + ".d";
    fs::create_directory(dir);
    // The first path exists but is a directory, the second does not exist at all; both have to
    // give the same kind of message.
    for (const std::string& path : {dir, dir + "/absent.csv"}) {
        try {
            Connections c(path, printed.out);
            // Not FAIL, which would leave the test at once and skip the second path.
            ADD_FAILURE() << "loaded " << path;
        } catch (const InvalidFilePathException& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid file path: " + path);
        }
    }
    // Both attempts wrote to the same stream, so this one check covers them together.
    EXPECT_EQ(printed.take(), "");
}

TEST_F(Connection, FirstPrintsTheRowListThenItsHeading) {
    Loaded<Connections> c(file(kNormal));
    // The month is padded to two digits, while day and hour stay as they are, as "2022-08-1 9"
    // shows further down. The row list printed by the call is not part of the returned text.
    EXPECT_EQ(c.data.get_the_first_connection(), "2021-07-13 10");
    EXPECT_EQ(c.printed.take(),
              "[2021, 7, 13, 10, 'acme', '10.0.0.1', 12, 45.5]\nThe first connection: \n\n");
}

TEST_F(Connection, LastPrintsItsHeadingOnly) {
    Loaded<Connections> c(file(kNormal));
    EXPECT_EQ(c.data.get_the_last_connection(), "2022-12-31 23");
    EXPECT_EQ(c.printed.take(), "The last connection: \n\n");
}

// One table text with the dates expected for its first and its last row; with a single row both
// are the same.
struct DateCase {
    const char* name;
    std::string rows;
    std::string first;
    std::string last;
};

// GoogleTest finds this function by its name and uses it to show the parameter. Without it, a
// failure would print the bytes of the struct. The other case types below have one for the same
// purpose.
void PrintTo(const DateCase& c, std::ostream* os) {
    *os << c.name;
}

class DateText : public DataFiles, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateText, OneCharacterMonthsGetALeadingZero) {
    Loaded<Connections> c(file(csv(GetParam().rows)));
    EXPECT_EQ(c.data.get_the_first_connection(), GetParam().first);
    EXPECT_EQ(c.data.get_the_last_connection(), GetParam().last);
}

// In RealYearAndMonth the empty year and month of the second row make both columns real, so even
// the first row reads 2021.0-7.0. Its 10:30 makes the hour column text, where the 10 of the first
// row keeps its form.
INSTANTIATE_TEST_SUITE_P(
    Table, DateText,
    ::testing::Values(
        DateCase{"Months1And12", "2021,1,5,10,a,i,1,1\n2021,12,5,10,a,i,1,1\n", "2021-01-5 10",
                 "2021-12-5 10"},
        DateCase{"Months9And10", "2021,9,30,0,a,i,1,1\n2021,10,1,23,a,i,1,1\n", "2021-09-30 0",
                 "2021-10-1 23"},
        DateCase{"Month11", "2021,11,13,10,a,i,1,1\n", "2021-11-13 10", "2021-11-13 10"},
        // Cells print in their text forms: a real-typed column keeps its point, so its month
        // text is longer than one character; a text hour prints as it reads.
        DateCase{"RealYearAndMonth", "2021,7,13,10,a,i,1,1\n,,13,10:30,a,i,1,1\n",
                 "2021.0-7.0-13 10", "nan-nan-13 10:30"},
        DateCase{"TextHour", "2021,7,13,10h05,a,i,1,1\n", "2021-07-13 10h05", "2021-07-13 10h05"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(Connection, RowListQuotesAndEscapesTexts) {
    // The client is one quoted cell holding a line feed, so a single record spans two lines, and
    // its doubled quotes stand for one each. In the printed list the apostrophe, the backslash and
    // the control characters are escaped, while the double quotes stay because the text is
    // enclosed in single ones. The empty ip and duration print as nan.
    Loaded<Connections> c(file(csv("2021,7,13,10,\"it's \\b\tc\nd \"\"q\"\" \x01\",,12,\n")));
    c.data.get_the_first_connection();
    EXPECT_EQ(c.printed.take(),
              "[2021, 7, 13, 10, 'it\\'s \\\\b\\tc\\nd \"q\" \\x01', nan, 12, nan]\n"
              "The first connection: \n\n");
}

TEST_F(Connection, RowListAndDateLeaveOutRowLabels) {
    // The first data line is one field longer than the header: its first field labels the row.
    Loaded<Connections> c(
        file(csv("first,2021,7,13,10,acme,ip,12,1.5\nsecond,2022,8,1,9,b,ip,0,2\n")));
    EXPECT_EQ(c.data.get_the_first_connection(), "2021-07-13 10");
    EXPECT_EQ(c.printed.take(),
              "[2021, 7, 13, 10, 'acme', 'ip', 12, 1.5]\nThe first connection: \n\n");
    EXPECT_EQ(c.data.get_the_last_connection(), "2022-08-1 9");
}

TEST_F(Connection, FirstAndLastOnATableWithoutRowsFailBeforePrinting) {
    // The second text lacks rows as well as most columns, and still the error expected is
    // DataFileError, not the one for a missing column.
    for (const std::string& data : {std::string(kHeader), std::string("year,month\n")}) {
        Loaded<Connections> c(file(data));
        EXPECT_THROW(c.data.get_the_first_connection(), DataFileError);
        EXPECT_THROW(c.data.get_the_last_connection(), DataFileError);
        // Covers both queries above: neither may print its heading, or the row list, before it
        // finds that there are no rows.
        EXPECT_EQ(c.printed.take(), "");
    }
}

// The date is put together from four columns, one more than this table has. That is noticed after
// printing, so the output stays even though the call throws, unlike in a table without rows.
TEST_F(Connection, FirstAndLastWithFewerThanFourColumnsFailAfterTheHeading) {
    Loaded<Connections> c(file("year,month,day\n2021,7,13\n2022,8,14\n"));
    EXPECT_THROW(c.data.get_the_first_connection(), MissingColumnError);
    EXPECT_EQ(c.printed.take(), "[2021, 7, 13]\nThe first connection: \n\n");
    EXPECT_THROW(c.data.get_the_last_connection(), MissingColumnError);
    EXPECT_EQ(c.printed.take(), "The last connection: \n\n");
}

TEST_F(Connection, TotalCountsNonMissingIps) {
    Loaded<Connections> c(
        file(csv("2021,7,13,10,acme,10.0.0.1,12,1\n"
                 "2021,7,13,10,acme,,12,1\n"
                 "2021,7,13,10,acme,null,12,1\n"
                 "2021,7,13,10,acme,10.0.0.2,12,1\n")));
    const Selection ips = c.data.get_number_all_connections();
    EXPECT_EQ(c.printed.take(), "The total connections since the star:\n\n");
    EXPECT_EQ(ips.column->name(), "ip");
    // Of four rows, one has an empty ip and one the word null, and both count as missing, which
    // leaves 2. The query returns the column with its rows and does no counting itself.
    EXPECT_EQ(DataProcess::count(ips), 2);
}

TEST_F(Connection, TableWithoutRowsAnswersWithNothing) {
    // StreamDuration offers the connection queries too, so one object serves for all checks here.
    Loaded<StreamDuration> s(file(kHeader));
    EXPECT_EQ(DataProcess::count(s.data.get_number_all_connections()), 0);
    EXPECT_EQ(s.printed.take(), "The total connections since the star:\n\n");

    const Selection all = s.data.stream_duration();
    // Over no rows the sum is 0.0 and there are 0 ticks, while a maximum does not exist and comes
    // out as nan at the end of this test.
    EXPECT_EQ(DataProcess::aggregate("sum", all).as_double(), 0.0);
    EXPECT_EQ(DataProcess::get_ticks(all, 15), 0);

    EXPECT_EQ(s.data.stream_duration_per_select("year").size(), 0u);
    EXPECT_EQ(s.printed.take(), "The duration of the stream transcribed per year:\n\n");

    const Selection none = s.data.get_detail_per_select("acme", 2021, no, no);
    EXPECT_EQ(s.printed.take(), "The duration of the stream transcribed for acme in 2021:\n");
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(DataProcess::aggregate("sum", none).as_double(), 0.0);
    EXPECT_EQ(text_form(DataProcess::aggregate("max", none)), "nan");
}

struct FailedCase {
    const char* name;
    std::string rows;
    // Row numbers counted from 0, in ascending order.
    std::vector<size_t> selected;
    int64_t counted;  // the first column's count over the selected rows
};

void PrintTo(const FailedCase& c, std::ostream* os) {
    *os << c.name;
}

class Failed : public DataFiles, public ::testing::WithParamInterface<FailedCase> {};

TEST_P(Failed, SelectsRowsWhoseBlocksEqualZero) {
    Loaded<Connections> c(file(csv(GetParam().rows)));
    const TableSelection failed = c.data.get_number_unreestablished_connections();
    EXPECT_EQ(c.printed.take(), "Number of unreestablished connections:\n\n");
    // The selection points at the table inside the query object instead of holding a copy, so it
    // must not be used once c is gone.
    EXPECT_EQ(failed.table, &c.data.df);
    EXPECT_EQ(failed.rows, GetParam().selected);
    std::vector<int64_t> counts;
    // Counts the non-missing cells of each column over the same selected rows.
    for (const Column& column : failed.table->columns)
        counts.push_back(DataProcess::count(Selection{&column, failed.rows}));
    // Has to be fatal: front() on an empty vector is undefined.
    ASSERT_EQ(counts.size(), 8u);
    EXPECT_EQ(counts.front(), GetParam().counted);
}

// Which rows match depends on the type of the whole column. In TextBlocksNeverEqualZero the word
// "none" makes blocks a text column, so the 0 in the first row is the text "0" and does not equal
// the number zero. With NoRows the columns still exist, which is why eight counts are expected
// there too.
INSTANTIATE_TEST_SUITE_P(
    Table, Failed,
    ::testing::Values(
        FailedCase{"IntegerBlocks", kNormal.substr(kHeader.size()), {1}, 1},
        // An empty cell makes the column real: 0.0 is a failed connection, the empty cell not.
        FailedCase{"RealBlocks",
                   "2021,7,13,10,a,i,0,1\n"
                   "2021,7,13,10,a,i,,1\n"
                   "2021,7,13,10,a,i,12,1\n"
                   "2021,7,13,10,a,i,0.0,1\n",
                   {0, 3},
                   2},
        FailedCase{"TextBlocksNeverEqualZero",
                   "2021,7,13,10,a,i,0,1\n"
                   "2021,7,13,10,a,i,none,1\n",
                   {},
                   0},
        // A failed row whose first cell is missing is selected but not counted.
        FailedCase{"MissingFirstCell",
                   "2021,7,13,10,a,i,0,1\n"
                   ",7,13,10,a,i,0,1\n"
                   "2021,7,13,10,a,i,3,1\n",
                   {0, 1},
                   1},
        FailedCase{"NoRows", "", {}, 0}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

struct PerValueCase {
    const char* name;
    std::string rows;
    // Serves both as the column to count and as the word in the printed heading.
    std::string select;
    std::string text;
};

void PrintTo(const PerValueCase& c, std::ostream* os) {
    *os << c.name;
}

class PerValue : public DataFiles, public ::testing::WithParamInterface<PerValueCase> {};

TEST_P(PerValue, CountsEachValueLargestFirst) {
    Loaded<Connections> c(file(csv(GetParam().rows)));
    // This call also prints the heading checked below, so the two lines cannot change places. The
    // counts come back as the return value and are not printed.
    EXPECT_EQ(c.data.get_number_connections_per_select(GetParam().select), GetParam().text);
    EXPECT_EQ(c.printed.take(), "Number of connections per " + GetParam().select + ":\n\n");
}

// Makes one row per value, in the given order, with the value in the named column and fixed cells
// elsewhere: "ip" and "x" give "2021,7,13,10,acme,x,1,1". It knows client, ip and year; another
// name gives no rows at all. Values go in unchanged, so one with a line feed has to bring its own
// CSV quotes.
std::string rows_with(std::string_view field, const std::vector<std::string>& values) {
    std::string rows;
    for (const std::string& v : values) {
        if (field == "client") rows += "2021,7,13,10," + v + ",ip,1,1\n";
        if (field == "ip") rows += "2021,7,13,10,acme," + v + ",1,1\n";
        if (field == "year") rows += v + ",7,13,10,acme,ip,1,1\n";
    }
    return rows;
}

// In TiedAfterALargerCount, x occurs 3 times and y twice, so they come first; z and w occur once
// each, and z leads because it appears first. In NumbersAmongTexts the x keeps the column text, so
// "1" and "1.0" are two values. In RealYears one empty cell makes the column real and the years
// print with a point.
INSTANTIATE_TEST_SUITE_P(
    Table, PerValue,
    ::testing::Values(
        PerValueCase{"Clients", kNormal.substr(kHeader.size()), "client",
                     "acme ==> 2\nbeta ==> 1\n"},
        PerValueCase{"Ips", kNormal.substr(kHeader.size()), "ip",
                     "10.0.0.1 ==> 2\n10.0.0.2 ==> 1\n"},
        PerValueCase{"Years", kNormal.substr(kHeader.size()), "year", "2021 ==> 2\n2022 ==> 1\n"},
        // Equal counts keep the order in which the values first appear.
        PerValueCase{"TiedTexts", rows_with("client", {"c", "a", "b", "a", "d", "c", "b"}),
                     "client", "c ==> 2\na ==> 2\nb ==> 2\nd ==> 1\n"},
        PerValueCase{"TiedAfterALargerCount",
                     rows_with("client", {"z", "y", "x", "x", "y", "x", "w"}), "client",
                     "x ==> 3\ny ==> 2\nz ==> 1\nw ==> 1\n"},
        PerValueCase{"TiedYears", rows_with("year", {"2023", "2022", "2021", "2022", "2021"}),
                     "year", "2022 ==> 2\n2021 ==> 2\n2023 ==> 1\n"},
        PerValueCase{"RealYears", rows_with("year", {"2021", "", "2022", "2021"}), "year",
                     "2021.0 ==> 2\n2022.0 ==> 1\n"},
        PerValueCase{"MissingValuesUncounted", rows_with("ip", {"", "1.1.1.1", "NA", "null"}), "ip",
                     "1.1.1.1 ==> 1\n"},
        PerValueCase{"OnlyMissingValues", rows_with("ip", {"", "NA"}), "ip", ""},
        PerValueCase{"EscapedTexts", rows_with("client", {"\"a\nb\"", "\"x\ty\""}), "client",
                     "a\\nb ==> 1\nx\\ty ==> 1\n"},
        PerValueCase{"NumbersAmongTexts", rows_with("ip", {"1", "x", "1", "1.0"}), "ip",
                     "1 ==> 2\nx ==> 1\n1.0 ==> 1\n"},
        PerValueCase{"NoRows", "", "client", ""}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

using Stream = DataFiles;

TEST_F(Stream, WholeColumnWithoutHeading) {
    Loaded<StreamDuration> s(file(kNormal));
    const Selection all = s.data.stream_duration();
    EXPECT_EQ(s.printed.take(), "");
    EXPECT_EQ(all.column->name(), "audio_duration");
    EXPECT_EQ(rows_of(all), (std::vector<size_t>{0, 1, 2}));
}

TEST_F(Stream, PerMonthGroupsAllYearsTogether) {
    Loaded<StreamDuration> s(
        file(csv("2021,8,1,10,a,i,1,10\n"
                 "2021,7,1,10,a,i,1,20\n"
                 "2022,8,1,10,a,i,1,40\n"
                 "2022,12,1,10,a,i,1,80\n")));
    const DurationGroups g = s.data.stream_duration_per_select("month");
    EXPECT_EQ(s.printed.take(), "The duration of the stream transcribed per month:\n\n");
    // Keys are sorted as numbers; as texts, 12 would come before 7. Month 8 adds up rows of both
    // years: 10 from 2021 and 40 from 2022 give 50.
    EXPECT_EQ(key_texts(g), (std::vector<std::string>{"7", "8", "12"}));
    std::vector<std::string> sums;
    for (const Value& v : DataProcess::aggregate("sum", g))
        sums.push_back(text_form(v));
    EXPECT_EQ(sums, (std::vector<std::string>{"20", "50", "80"}));
}

TEST_F(Stream, PerClientKeepsGroupsWhoseDurationsAreAllMissing) {
    Loaded<StreamDuration> s(
        file(csv("2021,7,1,10,ghost,i,1,\n"
                 "2021,7,1,10,acme,i,1,30\n"
                 "2021,7,1,10,ghost,i,1,NA\n"
                 "2021,7,1,10,,i,1,45\n")));
    const DurationGroups g = s.data.stream_duration_per_select("client");
    // The row with an empty client forms no group, so its 45 appears in no result. The keys are
    // sorted, which puts acme at index 0 and ghost at index 1 in the checks below, although ghost
    // comes first in the file.
    EXPECT_EQ(key_texts(g), (std::vector<std::string>{"acme", "ghost"}));
    const std::vector<Value> sum = DataProcess::aggregate("sum", g),
                             mean = DataProcess::aggregate("mean", g);
    // Both durations of ghost are missing: their sum is 0, while their mean has nothing to divide
    // by and is nan.
    EXPECT_EQ(sum[1].as_double(), 0.0);
    EXPECT_EQ(text_form(mean[0]), "30.0");
    EXPECT_EQ(text_form(mean[1]), "nan");
    // With ticks of 15, the 30 of acme make 30 / 15 = 2, and the empty sum of ghost makes 0.
    EXPECT_EQ(DataProcess::get_ticks(g, 15), (std::vector<int64_t>{2, 0}));
}

// Rows 1, 2 and 3 each differ from row 0 in one date part: the day, the month and the year. A
// query that ignored one of these parts would therefore select a row too many. Rows 4 and 5 share
// dates with rows 0 and 3 but belong to beta, which tests the client in the same way.
const std::string kDetail =
    csv("2021,7,13,10,acme,ip1,1,1\n"
        "2021,7,14,10,acme,ip1,1,2\n"
        "2021,8,13,10,acme,ip1,1,4\n"
        "2022,7,13,10,acme,ip1,1,8\n"
        "2021,7,13,11,beta,ip2,1,16\n"
        "2022,7,13,11,beta,ip2,1,32\n");

struct DetailCase {
    const char* name;
    std::optional<std::string> client;
    std::optional<int64_t> year, month, day;
    // The part of the printed line that varies; the test adds the fixed words before it and the
    // line feed after it.
    std::string heading;
    std::vector<size_t> rows;
};

void PrintTo(const DetailCase& c, std::ostream* os) {
    *os << c.name;
}

class Detail : public DataFiles, public ::testing::WithParamInterface<DetailCase> {};

TEST_P(Detail, SelectsThenPrintsTheHeadingForWhatIsGiven) {
    const DetailCase& c = GetParam();
    Loaded<StreamDuration> s(file(kDetail));
    const Selection selected = s.data.get_detail_per_select(c.client, c.year, c.month, c.day);
    EXPECT_EQ(s.printed.take(), "The duration of the stream transcribed " + c.heading + "\n");
    EXPECT_EQ(selected.column->name(), "audio_duration");
    EXPECT_EQ(rows_of(selected), c.rows);
}

// Year alone, year with month, and the full date are the supported combinations, each with or
// without a client. For the rest, a part not given prints as None and is compared all the same,
// and no row equals it: ClientYearAndDay asks for 2021 and day 13, yet selects nothing although
// row 0 would fit both. In ZerosCompared the zeros are compared as numbers and match no date in
// the table.
INSTANTIATE_TEST_SUITE_P(
    Table, Detail,
    ::testing::Values(
        DetailCase{"Client", "acme", no, no, no, "for acme:", {0, 1, 2, 3}},
        DetailCase{"ClientYear", "acme", 2021, no, no, "for acme in 2021:", {0, 1, 2}},
        DetailCase{"ClientMonth", "acme", 2021, 7, no, "for acme in 7/2021:", {0, 1}},
        DetailCase{"ClientDay", "acme", 2021, 7, 13, "for acme in 13/7/2021:", {0}},
        DetailCase{"OtherClientDay", "beta", 2022, 7, 13, "for beta in 13/7/2022:", {5}},
        DetailCase{"Year", no, 2021, no, no, "in 2021:", {0, 1, 2, 4}},
        DetailCase{"Month", no, 2021, 7, no, "in 7/2021:", {0, 1, 4}},
        DetailCase{"Day", no, 2021, 7, 13, "in 13/7/2021:", {0, 4}},
        DetailCase{"UnknownClient", "nobody", no, no, no, "for nobody:", {}},
        // An empty client and zero date parts count as not given.
        DetailCase{"EmptyClient", "", 2022, no, no, "in 2022:", {3, 5}},
        DetailCase{"ZeroYearWithClient", "acme", 0, no, no, "for acme:", {0, 1, 2, 3}},
        // Every other combination takes the full-date case, comparing what was not given.
        DetailCase{"Nothing", no, no, no, no, "in None/None/None:", {}},
        DetailCase{"ZerosCompared", no, 0, 0, 0, "in 0/0/0:", {}},
        DetailCase{"MonthOnly", no, no, 7, no, "in None/7/None:", {}},
        DetailCase{"YearAndDay", no, 2021, no, 13, "in 13/None/2021:", {}},
        DetailCase{"ClientAndDay", "acme", no, no, 13, "for acme in 13/None/None:", {}},
        DetailCase{"ClientYearAndDay", "acme", 2021, no, 13, "for acme in 13/None/2021:", {}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(Stream, DetailComparesNumbersAcrossIntegerAndReal) {
    // year and month are real-typed (each has an empty cell); the client column is numbers.
    Loaded<StreamDuration> s(
        file(csv("2021,7,13,10,42,i,1,1\n"
                 ",,13,10,42,i,1,2\n"
                 "2021,7.0,13,10,7,i,1,4\n"
                 "2022,7,13,10,42,i,1,8\n")));
    // Row 1 has neither year nor month and row 3 is from 2022, so rows 0 and 2 remain: the
    // integers asked for equal the real 2021.0 and 7.0. The heading shows the values as asked,
    // without a point.
    EXPECT_EQ(rows_of(s.data.get_detail_per_select(no, 2021, 7, no)), (std::vector<size_t>{0, 2}));
    EXPECT_EQ(s.printed.take(), "The duration of the stream transcribed in 7/2021:\n");
    // A text never equals a number.
    EXPECT_TRUE(rows_of(s.data.get_detail_per_select("42", no, no, no)).empty());
    EXPECT_EQ(s.printed.take(), "The duration of the stream transcribed for 42:\n");
}

TEST_F(Stream, DetailHeadingEscapesTheClient) {
    Loaded<StreamDuration> s(file(kDetail));
    // The client starts with a letter followed by an escape byte, which a terminal would take as
    // the start of a control sequence. It has to arrive as the visible characters \x1b.
    s.data.get_detail_per_select("a\x1b[2Jb", no, no, no);
    EXPECT_EQ(s.printed.take(), "The duration of the stream transcribed for a\\x1b[2Jb:\n");
}

struct CategoryCase {
    const char* name;
    std::string rows;
    std::string select;
    // The lines expected behind the heading; empty when there is no key to list.
    std::string listing;
};

void PrintTo(const CategoryCase& c, std::ostream* os) {
    *os << c.name;
}

class Categories : public DataFiles, public ::testing::WithParamInterface<CategoryCase> {};

// Unlike the count per value, which orders by frequency, this list is sorted by the key itself,
// and a key that occurs several times appears once.
TEST_P(Categories, ListDistinctKeysAscending) {
    Loaded<DataInfos> d(file(csv(GetParam().rows)));
    d.data.show_data_categories(GetParam().select);
    EXPECT_EQ(d.printed.take(), GetParam().select + " list:\n\n" + GetParam().listing);
}

// Texts sort with capitals before small letters, so Alpha comes ahead of alpha and beta. As in the
// counts above, an empty year makes the column real, and control characters in a key are escaped.
INSTANTIATE_TEST_SUITE_P(
    Table, Categories,
    ::testing::Values(
        CategoryCase{"Years", rows_with("year", {"2022", "2021", "2022"}), "year",
                     "=> 2021\n=> 2022\n"},
        CategoryCase{"CapitalsFirst", rows_with("client", {"beta", "Alpha", "alpha"}), "client",
                     "=> Alpha\n=> alpha\n=> beta\n"},
        CategoryCase{"EmptyKeysSkipped", rows_with("ip", {"", "10.0.0.2", "NA", "10.0.0.1"}), "ip",
                     "=> 10.0.0.1\n=> 10.0.0.2\n"},
        CategoryCase{"RealYears", rows_with("year", {"2022", "", "2021"}), "year",
                     "=> 2021.0\n=> 2022.0\n"},
        CategoryCase{"EscapedKeys", rows_with("client", {"\"a\rb\""}), "client", "=> a\\rb\n"},
        CategoryCase{"NoRows", "", "client", ""}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

struct MissingCase {
    const char* name;
    std::string header;  // the header without the column the query needs
    // A case sets either this or infos_query and leaves the other empty; the test tells by this
    // one which kind of object to load.
    std::function<void(StreamDuration&)> stream_query;
    std::function<void(DataInfos&)> infos_query;
    // What the query has printed by the time it fails; empty if it looks for the column before
    // printing its heading.
    std::string printed;
    std::string column;
};

void PrintTo(const MissingCase& c, std::ostream* os) {
    *os << c.name;
}

class MissingColumn : public DataFiles, public ::testing::WithParamInterface<MissingCase> {};

// The output has to be checked in the inner handler, where the query object still exists;
// rethrowing then hands the same exception to the outer handler, which checks the column name.
// Loading stands outside the inner try block, so its errors are not mistaken for those of the
// query. An exception of another type passes the outer handler and fails the test.
TEST_P(MissingColumn, FailsWhereTheQueryFirstNeedsIt) {
    const MissingCase& c = GetParam();
    // One row of seven cells serves all headers. Cells go to columns by position, so under kNoIp
    // the address lands in blocks. That does no harm, since these queries fail over a column name
    // and not over a value.
    const std::string data = file(c.header + "\n2021,7,13,10,acme,10.0.0.1,0\n");
    try {
        if (c.stream_query) {
            Loaded<StreamDuration> s(data);
            try {
                c.stream_query(s.data);
                ADD_FAILURE() << "no failure";
            } catch (...) {
                EXPECT_EQ(s.printed.take(), c.printed);
                throw;
            }
        } else {
            Loaded<DataInfos> d(data);
            try {
                c.infos_query(d.data);
                ADD_FAILURE() << "no failure";
            } catch (...) {
                EXPECT_EQ(d.printed.take(), c.printed);
                throw;
            }
        }
    } catch (const MissingColumnError& e) {
        expect_names_column(e, c.column);
    }
}

const std::string kNoIp = "year,month,day,hour,client,blocks,audio_duration";
const std::string kNoBlocks = "year,month,day,hour,client,ip,audio_duration";
const std::string kNoClient = "year,month,day,hour,ip,blocks,audio_duration";
const std::string kNoDuration = "year,month,day,hour,client,ip,blocks";
// Here and in kNoYear another name makes up for the missing one, so the table still has eight
// columns. A query that took its columns by position instead of by name would not fail.
const std::string kNoDay = "year,month,hour,x,client,ip,blocks,audio_duration";
const std::string kNoYear = "y,month,day,hour,client,ip,blocks,audio_duration";

// Builds a case for a StreamDuration query; the empty braces leave infos_query unset, which sends
// the test down its first branch.
MissingCase stream(const char* name, std::string header, std::function<void(StreamDuration&)> q,
                   std::string printed, std::string column) {
    return {name, std::move(header), std::move(q), {}, std::move(printed), std::move(column)};
}

// Builds a case for the category list, for which nothing may be printed before the failure. The
// lambda copies select, because it runs long after this function has returned and a reference
// would dangle.
MissingCase infos(const char* name, std::string header, std::string select, std::string column) {
    return {name, std::move(header), {}, [select](DataInfos& d) { d.show_data_categories(select); },
            "",   std::move(column)};
}

// The counting and grouping queries print their heading before they need the column, so it is
// expected even though they fail. The detail query and the category list expect no output: they
// look up their columns first. CategoriesWithoutDuration shows that listing clients needs
// audio_duration too, although no duration appears in the list.
INSTANTIATE_TEST_SUITE_P(
    Table, MissingColumn,
    ::testing::Values(
        stream(
            "TotalWithoutIp", kNoIp, [](StreamDuration& s) { s.get_number_all_connections(); },
            "The total connections since the star:\n\n", "ip"),
        stream(
            "FailedWithoutBlocks", kNoBlocks,
            [](StreamDuration& s) { s.get_number_unreestablished_connections(); },
            "Number of unreestablished connections:\n\n", "blocks"),
        stream(
            "PerClientWithoutClient", kNoClient,
            [](StreamDuration& s) { s.get_number_connections_per_select("client"); },
            "Number of connections per client:\n\n", "client"),
        stream(
            "PerIpWithoutIp", kNoIp,
            [](StreamDuration& s) { s.get_number_connections_per_select("ip"); },
            "Number of connections per ip:\n\n", "ip"),
        stream(
            "WholeStreamWithoutDuration", kNoDuration,
            [](StreamDuration& s) { s.stream_duration(); }, "", "audio_duration"),
        stream(
            "GroupsWithoutKey", kNoClient,
            [](StreamDuration& s) { s.stream_duration_per_select("client"); },
            "The duration of the stream transcribed per client:\n\n", "client"),
        stream(
            "GroupsWithoutDuration", kNoDuration,
            [](StreamDuration& s) { s.stream_duration_per_select("year"); },
            "The duration of the stream transcribed per year:\n\n", "audio_duration"),
        stream(
            "DetailWithoutClient", kNoClient,
            [](StreamDuration& s) { s.get_detail_per_select("acme", no, no, no); }, "", "client"),
        stream(
            "DetailWithoutDay", kNoDay,
            [](StreamDuration& s) { s.get_detail_per_select(no, 2021, 7, 13); }, "", "day"),
        stream(
            "DetailWithoutYear", kNoYear,
            [](StreamDuration& s) { s.get_detail_per_select("acme", 2021, no, no); }, "", "year"),
        stream(
            "DetailWithoutDuration", kNoDuration,
            [](StreamDuration& s) { s.get_detail_per_select("acme", 2021, no, no); }, "",
            "audio_duration"),
        infos("CategoriesWithoutKey", kNoIp, "ip", "ip"),
        infos("CategoriesWithoutDuration", kNoDuration, "client", "audio_duration")),
    [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace ks
