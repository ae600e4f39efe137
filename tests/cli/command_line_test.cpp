// The tool's command line: real command lines to parsed fields, help, version and usage errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "kestrovane-stats.hpp"

namespace {

using ks::Args;
using ks::cli::Outcome;
using ks::cli::UsageError;

// The words start after the program name: the first one is the command or an option of the program
// itself. They are views, so whatever they point to has to live through the call; the cases here
// use string literals.
ks::ParsedCommandLine parse(const std::vector<std::string_view>& words) {
    return ks::parse_command_line(words);
}

// Each word is quoted so that empty words and words with spaces stay visible in a failure: {"-c",
// ""} is shown as '-c' '' and " 1_0 " keeps its outer spaces.
std::string show(const std::vector<std::string_view>& words) {
    std::string out;
    for (const std::string_view word : words)
        out += "'" + std::string(word) + "' ";
    return out;
}

// The tuple holds references into `a`, so it may not outlive it; the one use compares two tuples
// within a single expression. Only the members listed here are compared. A field added to Args
// goes unchecked by ParsesIntoFields until it is added to this list too.
auto fields(const Args& a) {
    return std::tie(a.command, a.month, a.year, a.day, a.ticks, a.client, a.get, a.data_file,
                    a.report, a.unit, a.duration, a.select);
}

// What `fill` does not touch keeps the default of Args. Comparing the result with a parsed line
// therefore also checks that the parser set nothing beyond what was asked for.
Args with(auto&& fill) {
    Args args;
    fill(args);
    return args;
}

// The Args of a stream line that gives neither -u nor -t: the unit is "second" and a tick is 15.
// Cases that do give one of them overwrite that field afterwards. If the defaults of the command
// change, this helper has to change with them.
Args stream_args(std::string duration, std::string select) {
    Args args;
    args.command = "stream";
    args.duration = std::move(duration);
    args.select = std::move(select);
    args.unit = "second";
    args.ticks = 15;
    return args;
}

// `expected` is the complete Args and not just the fields named on the line, so a value that leaks
// into another field fails the case.
struct ParsedCase {
    std::vector<std::string_view> words;
    Args expected;
};

// The short and the long spelling of an option must end in the same field, whose name can differ
// from the option: -f and --file both fill data_file. The first case has no words at all and still
// parses, to a default Args, so a missing command is not a usage error at this stage.
TEST(CommandLine, ParsesIntoFields) {
    const std::vector<ParsedCase> cases{
        {{}, Args{}},
        {{"connection"}, with([](Args& a) { a.command = "connection"; })},
        {{"connection", "-m", "7", "-y", "2021", "-d", "3", "-c", "acme", "-g", "first", "-f",
          "data.csv", "-r", "on"},
         with([](Args& a) {
             a.command = "connection";
             a.month = 7;
             a.year = 2021;
             a.day = 3;
             a.client = "acme";
             a.get = "first";
             a.data_file = "data.csv";
             a.report = "on";
         })},
        {{"connection", "--month", "7", "--year", "2021", "--day", "3", "--client", "acme", "--get",
          "ip", "--file", "data.csv", "--report", "x"},
         with([](Args& a) {
             a.command = "connection";
             a.month = 7;
             a.year = 2021;
             a.day = 3;
             a.client = "acme";
             a.get = "ip";
             a.data_file = "data.csv";
             a.report = "x";
         })},
        // Defaults of stream are filled in.
        {{"stream", "-a", "sum", "-s", "server"}, stream_args("sum", "server")},
        // Any unit text is accepted here; it is judged when values are converted.
        {{"stream", "-a", "sum", "-s", "year", "-u", "hour"}, with([](Args& a) {
             // This assigns the whole object, so it has to come before the single fields; placed
             // after them it would put the defaults back, here "second" over "hour".
             a = stream_args("sum", "year");
             a.unit = "hour";
         })},
        {{"stream", "-s", "detail", "-a", "mean", "-c", "acme", "-m", "7", "-y", "2022", "-d", "1",
          "-t", "60", "-f", "x.csv", "-r", "on"},
         with([](Args& a) {
             // -s stands before -a on this line, while stream_args takes the duration first: the
             // order of options has no effect on the fields. No -u is given, so the unit stays
             // "second" from the helper, and the ticks of 15 are replaced by 60 below.
             a = stream_args("mean", "detail");
             a.client = "acme";
             a.month = 7;
             a.year = 2022;
             a.day = 1;
             a.ticks = 60;
             a.data_file = "x.csv";
             a.report = "on";
         })},
        {{"stream", "-a", "min", "-s", "ip", "-t", "1"}, with([](Args& a) {
             a = stream_args("min", "ip");
             a.ticks = 1;
         })},
        {{"infos", "-g", "year", "-f", "d.csv"}, with([](Args& a) {
             a.command = "infos";
             a.get = "year";
             a.data_file = "d.csv";
         })},
        {{"infos"}, with([](Args& a) { a.command = "infos"; })},
    };
    for (const ParsedCase& c : cases) {
        SCOPED_TRACE(show(c.words));
        const ks::ParsedCommandLine parsed = parse(c.words);
        // A wrong outcome ends the whole test, not just this case, because the fields compared
        // below mean something only after a successful parse. The text is printed since it then
        // holds the usage error.
        ASSERT_EQ(parsed.result.outcome, Outcome::parsed) << parsed.result.text;
        // The text carries help, version or error output, so a line that parsed must leave it
        // empty.
        EXPECT_EQ(parsed.result.text, "");
        EXPECT_EQ(fields(parsed.args), fields(c.expected));
    }
}

// One integer option and one text option stand for their kinds. An empty optional means that the
// option was not on the line, which differs from a month of 0 or a client of "".
struct ValueCase {
    std::vector<std::string_view> words;
    std::optional<int64_t> month;
    std::optional<std::string> client;
};

// A value is cut off at the first '=' only, so -c=a=b gives "a=b". A separate word starting with
// '-' is a value only if it looks like a plain negative number: "-5" and "-1.5" do, but "-1_0"
// does not, and `-m -1_0` is a missing value in UsageErrors. Joined as -m=-1_0 the same text is
// read as an integer and gives -10.
TEST(CommandLine, ValueForms) {
    // A prefix is enough when one long option of the command fits: --m can only be --month for
    // connection. On stream, --d fits both --day and --duration and is rejected as ambiguous.
    const std::vector<ValueCase> cases{
        // Joined to the short option, with or without '='.
        {{"connection", "-m7"}, 7, {}},
        {{"connection", "-m=7"}, 7, {}},
        {{"connection", "--month=7"}, 7, {}},
        // Unique prefixes of long options.
        {{"connection", "--mon", "7"}, 7, {}},
        {{"connection", "--m=7"}, 7, {}},
        {{"connection", "--cl", "acme"}, {}, "acme"},
        // Values that look like negative numbers are values.
        {{"connection", "-m", "-5"}, -5, {}},
        {{"connection", "--month", "-5"}, -5, {}},
        {{"connection", "-c", "-5"}, {}, "-5"},
        {{"connection", "-c", "-1.5"}, {}, "-1.5"},
        {{"connection", "-m=-5"}, -5, {}},
        {{"connection", "-m=-1_0"}, -10, {}},
        // The last of repeated options wins.
        {{"connection", "-m", "1", "--month", "2", "-m3"}, 3, {}},
        {{"connection", "-c", "a", "-c", "b"}, {}, "b"},
        // Integer syntax.
        {{"connection", "-m", " 1_0 "}, 10, {}},
        {{"connection", "-m", "+7"}, 7, {}},
        {{"connection", "-m", "0"}, 0, {}},
        // Text values are taken as they are.
        {{"connection", "-c", ""}, {}, ""},
        {{"connection", "-c", "-"}, {}, "-"},
        {{"connection", "-c=a=b"}, {}, "a=b"},
        {{"connection", "--client=a=b"}, {}, "a=b"},
        {{"connection", "-c", "Acme Corp"}, {}, "Acme Corp"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(show(c.words));
        const ks::ParsedCommandLine parsed = parse(c.words);
        ASSERT_EQ(parsed.result.outcome, Outcome::parsed) << parsed.result.text;
        // Comparing optionals keeps "not given" apart from zero: `-m 0` must store 0 and not an
        // empty optional. Turning zero into "not given" is left to ks::given.
        EXPECT_EQ(parsed.args.month, c.month);
        EXPECT_EQ(parsed.args.client, c.client);
    }
}

// The parser stores 0 and "" as they were written, as ValueForms shows; ks::given is what treats
// them like absent options. Code that asks has_value() instead of given() would take `-m 0` for a
// real month.
TEST(CommandLine, ZeroAndEmptyCountAsNotGiven) {
    const ks::ParsedCommandLine parsed = parse({"connection", "-m", "0", "-c", "", "-y", "2021"});
    ASSERT_EQ(parsed.result.outcome, Outcome::parsed);
    EXPECT_FALSE(ks::given(parsed.args.month));
    EXPECT_FALSE(ks::given(parsed.args.client));
    // Day and get are not on the line at all, so these two check the empty optional, while month
    // and client above hold a value that counts as none.
    EXPECT_FALSE(ks::given(parsed.args.day));
    EXPECT_FALSE(ks::given(parsed.args.get));
    EXPECT_TRUE(ks::given(parsed.args.year));
}

// The kind of error is compared exactly, the message only as a part of the text, so a case pins
// just the words that matter to it.
struct ErrorCase {
    std::vector<std::string_view> words;
    UsageError error;
    std::string_view message;  // must appear on the error line
};

// Words are judged from left to right and the first error is the one reported, so `stream --d=5`
// is ambiguous although both required options are absent as well. Required options are checked
// once the words have been read without an error.
TEST(CommandLine, UsageErrors) {
    // As first word, "-5" counts as a command name and gives bad_command, while "-x" counts as an
    // unknown option. After an option that needs a value, even an unknown option such as -x means
    // that the value is missing. `-t -3` gets past that rule because -3 looks like a number, and
    // is then refused by the range check; --ticks=-0 is read as 0 and refused in the same way. A
    // message that ends in a line feed also proves that no second option is listed after the
    // first.
    const std::vector<ErrorCase> cases{
        {{"foo"}, UsageError::bad_command, "invalid choice: 'foo'"},
        {{"Connection"}, UsageError::bad_command, "'Connection'"},
        {{"-5"}, UsageError::bad_command, "'-5'"},
        {{"-x"}, UsageError::unrecognized, "-x"},
        {{"--month", "7"}, UsageError::unrecognized, "--month"},
        {{"connection", "x"}, UsageError::unrecognized, "unrecognized arguments: x"},
        {{"connection", "--foo", "1"}, UsageError::unrecognized, "--foo 1"},
        {{"connection", "-x", "1"}, UsageError::unrecognized, "-x 1"},
        {{"connection", "-u", "s"}, UsageError::unrecognized, "-u s"},
        {{"connection", "--version"}, UsageError::unrecognized, "--version"},
        {{"connection", "--", "-m", "1"}, UsageError::unrecognized, "--"},
        {{"infos", "-r", "on"}, UsageError::unrecognized, "-r on"},
        {{"infos", "--monthly=1"}, UsageError::unrecognized, "--monthly=1"},
        {{"stream", "-a", "sum", "-s", "year", "stray"}, UsageError::unrecognized, "stray"},
        {{"connection", "-m"}, UsageError::missing_value, "-m/--month: expected one argument"},
        {{"connection", "--month"}, UsageError::missing_value, "-m/--month"},
        {{"connection", "-m", "-c", "x"}, UsageError::missing_value, "-m/--month"},
        {{"connection", "-c", "--month", "1"}, UsageError::missing_value, "-c/--client"},
        {{"connection", "-c", "-x"}, UsageError::missing_value, "-c/--client"},
        {{"connection", "-m", "x"}, UsageError::bad_integer, "-m/--month: invalid integer"},
        {{"connection", "-y", "1__0"}, UsageError::bad_integer, "'1__0'"},
        {{"connection", "-d", "1.5"}, UsageError::bad_integer, "'1.5'"},
        {{"connection", "-m", ""}, UsageError::bad_integer, "''"},
        {{"connection", "-m", "-1_0"}, UsageError::missing_value, "-m/--month"},
        {{"connection", "-m=-1__0"}, UsageError::bad_integer, "'-1__0'"},
        {{"stream", "-a", "sum", "-s", "year", "-t", "1e3"}, UsageError::bad_integer, "'1e3'"},
        {{"connection", "-g", "FIRST"},
         UsageError::bad_choice,
         "-g/--get: invalid choice: 'FIRST' (choose from 'first', 'last', 'total', 'failed', "
         "'client', 'ip', 'year')"},
        {{"infos", "-g", "first"}, UsageError::bad_choice, "(choose from 'client', 'ip', 'year')"},
        {{"stream", "-a", "total", "-s", "year"}, UsageError::bad_choice, "-a/--duration"},
        {{"stream", "-a", "sum", "-s", "Year"}, UsageError::bad_choice, "-s/--select"},
        {{"stream", "--d", "5", "-a", "sum", "-s", "year"},
         UsageError::ambiguous,
         "ambiguous option: --d could match --day, --duration"},
        {{"stream", "--d=5"}, UsageError::ambiguous, "--day, --duration"},
        {{"stream", "-a", "sum", "-s", "year", "--"}, UsageError::unrecognized, "--"},
        {{"stream"},
         UsageError::missing_required,
         "the following arguments are required: -a/--duration, -s/--select"},
        {{"stream", "-s", "server"},
         UsageError::missing_required,
         "the following arguments are required: -a/--duration\n"},
        {{"stream", "-a", "sum"},
         UsageError::missing_required,
         "the following arguments are required: -s/--select\n"},
        {{"stream", "-a", "sum", "-s", "year", "-t", "0"},
         UsageError::not_positive,
         "-t/--ticks: must be a positive whole number"},
        {{"stream", "-a", "sum", "-s", "year", "-t", "-3"},
         UsageError::not_positive,
         "-t/--ticks: must be a positive whole number"},
        {{"stream", "-a", "sum", "-s", "year", "--ticks=-0"},
         UsageError::not_positive,
         "-t/--ticks"},
        // A later valid value does not save an invalid earlier one.
        {{"stream", "-a", "sum", "-s", "year", "-t", "0", "-t", "5"},
         UsageError::not_positive,
         "-t/--ticks"},
        {{"connection", "-h=x"}, UsageError::unexpected_value, "-h/--help"},
        {{"--help=x"}, UsageError::unexpected_value, "-h/--help"},
        {{"--version=2"}, UsageError::unexpected_value, "--version"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(show(c.words));
        const ks::ParsedCommandLine parsed = parse(c.words);
        // Checked before the kind of error, which has a meaning only for this outcome.
        ASSERT_EQ(parsed.result.outcome, Outcome::usage_error);
        EXPECT_EQ(parsed.result.error, c.error) << parsed.result.text;
        EXPECT_NE(parsed.result.text.find(c.message), std::string::npos) << parsed.result.text;
        // Every case gets the same frame, the usage text first and a closing line feed last, so
        // the text can be printed as it is.
        EXPECT_TRUE(parsed.result.text.starts_with("usage: kestrovane-stats"))
            << parsed.result.text;
        EXPECT_TRUE(parsed.result.text.ends_with("\n"));
        // The command stays unset even where the line began with a valid one, as in `connection -m
        // x`, so a caller cannot go on with half-read arguments.
        EXPECT_FALSE(parsed.args.command.has_value());
    }
}

// The level is the one reached when the error occurs. "foo" selects no command, so the usage and
// the error prefix are those of the program; `connection -m` fails inside the command, and both
// name it. The full texts are compared, since UsageErrors looks only at parts of them.
TEST(CommandLine, UsageErrorUsesTheUsageLineOfItsLevel) {
    const std::string top = parse({"foo"}).result.text;
    EXPECT_EQ(top,
              "usage: kestrovane-stats [-h] [--version]\n"
              "                        {connection,stream,infos,usage,report} ...\n"
              "kestrovane-stats: error: argument command: invalid choice: 'foo' (choose from "
              "'connection', 'stream', 'infos', 'usage', 'report')\n");
    const std::string command = parse({"connection", "-m"}).result.text;
    EXPECT_EQ(command,
              "usage: kestrovane-stats connection [-h] [-m] [-y] [-d] [-c] [-g] [-f] [-r]\n"
              "kestrovane-stats connection: error: argument -m/--month: expected one argument\n");
}

// The level selects which help text the line must print; the text itself is taken from
// ks::cli::help and not written out here.
struct HelpCase {
    std::vector<std::string_view> words;
    std::string_view level;  // "" for the program, else the command word
};

// Help ends the reading of the line at once. That is why `-h nonsense` does not complain about the
// command, and `stream -h -t 0` neither about the zero nor about the missing -a and -s. The place
// of -h decides the level: before the command word it means the program, after it the command.
TEST(CommandLine, HelpOfEachLevel) {
    const std::vector<HelpCase> cases{
        {{"-h"}, ""},
        {{"--help"}, ""},
        {{"--he"}, ""},
        {{"-h", "connection"}, ""},
        {{"-h", "nonsense"}, ""},
        {{"connection", "-h"}, "connection"},
        {{"connection", "-m", "7", "--help"}, "connection"},
        // Help wins over options still required or not yet seen.
        {{"stream", "-h"}, "stream"},
        {{"stream", "-a", "sum", "--h"}, "stream"},
        {{"stream", "-h", "-t", "0"}, "stream"},
        {{"infos", "--help"}, "infos"},
    };
    const ks::cli::Program& program = ks::command_line();
    for (const HelpCase& c : cases) {
        SCOPED_TRACE(show(c.words));
        const ks::ParsedCommandLine parsed = parse(c.words);
        ASSERT_EQ(parsed.result.outcome, Outcome::help) << parsed.result.text;
        // An empty level names no command, so this case is done before the search below.
        if (c.level.empty()) {
            EXPECT_EQ(parsed.result.text, ks::cli::help(program));
            continue;
        }
        const auto command = std::find_if(program.commands.begin(), program.commands.end(),
                                          [&](const auto& cmd) { return cmd.name == c.level; });
        // The search result is dereferenced on the next line, so a level that is not a command of
        // the program has to stop the test here.
        ASSERT_NE(command, program.commands.end());
        EXPECT_EQ(parsed.result.text, ks::cli::help(program, *command));
    }
}

// The counterpart of HelpOfEachLevel: what stands before -h has already been judged. In `stream -m
// x -h` the value x fails before help is seen, and "foo" is refused as a command before its -h is
// looked at.
TEST(CommandLine, ErrorsBeforeHelpStillWin) {
    EXPECT_EQ(parse({"stream", "-m", "x", "-h"}).result.error, UsageError::bad_integer);
    EXPECT_EQ(parse({"foo", "-h"}).result.error, UsageError::bad_command);
}

// --version belongs to the program level, can be shortened like other long options and ends the
// reading, so the command after it has no effect. Behind a command it is unrecognized, as
// UsageErrors checks.
TEST(CommandLine, Version) {
    // The first element spells out its type because the element type of the list is deduced from
    // it; the bare braces after it offer nothing to deduce from.
    for (const std::vector<std::string_view>& words :
         {std::vector<std::string_view>{"--version"}, {"--vers"}, {"--version", "connection"}}) {
        SCOPED_TRACE(show(words));
        const ks::ParsedCommandLine parsed = parse(words);
        ASSERT_EQ(parsed.result.outcome, Outcome::version);
        EXPECT_EQ(parsed.result.text, "kestrovane-stats 1.1.0\n");
    }
}

// `name` must be a command of the program, since the search result is dereferenced as it is. The
// reference points into the program that command_line() returns by reference, not into a copy made
// here.
const ks::cli::Command& command(std::string_view name) {
    const ks::cli::Program& program = ks::command_line();
    return *std::find_if(program.commands.begin(), program.commands.end(),
                         [&](const auto& cmd) { return cmd.name == name; });
}

/// The positions of `parts` in `text`, which must all be there and in this order.
void expect_in_order(const std::string& text, const std::vector<std::string_view>& parts) {
    // Each search starts behind the previous match, so parts cannot overlap, and a part listed
    // twice must occur twice. With parts "a", "a" and text "a b", the second search starts at 1
    // and fails. The assertion below leaves only this helper; the calling test runs on.
    size_t from = 0;
    for (const std::string_view part : parts) {
        const size_t found = text.find(part, from);
        ASSERT_NE(found, std::string::npos) << "'" << part << "' missing or out of order in:\n"
                                            << text;
        from = found + part.size();
    }
}

// The head is compared exactly, the table only by its row starts, so a command summary can be
// reworded without touching this test. The line feed and the spaces in each part pin the indent
// and keep a command name inside other text from matching.
TEST(CommandLine, ProgramHelp) {
    const std::string text = ks::cli::help(ks::command_line());
    EXPECT_TRUE(
        text.starts_with("usage: kestrovane-stats [-h] [--version]\n"
                         "                        {connection,stream,infos,usage,report} ...\n\n"
                         "Kestrovane Stats 1.1.0\n\npositional arguments:\n"));
    expect_in_order(text, {"\n    connection ", "\n    stream ", "\n    infos ", "\n    usage ",
                           "\n    report ", "\noptions:\n", "  -h, --help ", "  --version "});
    // Printed unchanged after "Wrong command !": it ends in exactly one line feed.
    EXPECT_TRUE(text.ends_with("exit\n"));
}

// This command shows its options without placeholders, in the usage line as well as in the table.
// Help texts are matched up to their line feed, so added words at the end of one would fail.
TEST(CommandLine, ConnectionHelpShowsBareLetters) {
    const std::string text = ks::cli::help(ks::command_line(), command("connection"));
    EXPECT_TRUE(text.starts_with(
        "usage: kestrovane-stats connection [-h] [-m] [-y] [-d] [-c] [-g] [-f] [-r]\n\n"
        "options:\n"));
    expect_in_order(
        text, {"  -h, --help ", "  -m, --month ", "Month (Ex: 7, 11 .... )\n", "  -y, --year ",
               "Year (Ex: 2021, 2022 ... )\n", "  -d, --day ", "Day (Ex: 7, 13, 21 .... )\n",
               "  -c, --client ", "Client (Ex: Client_name or ip[192.11.0.1])\n", "  -g, --get ",
               "Get info [first, last, total, faile]\n", "  -f, --file ", "Data file path\n",
               "  -r, --report ", "Generate report [on, off]\n"});
    // -g accepts only a fixed set of values, yet its choices must not appear in braces here; they
    // are named in the error message of a bad choice instead.
    EXPECT_EQ(text.find('{'), std::string::npos);
    EXPECT_EQ(text.find("MONTH"), std::string::npos);
}

// A placeholder is the field name in capitals, not the option name: --file fills data_file and
// shows DATA_FILE. Options with fixed choices show those in braces in its place.
TEST(CommandLine, StreamHelpShowsPlaceholders) {
    const std::string text = ks::cli::help(ks::command_line(), command("stream"));
    // Required options stand without brackets in the usage line.
    expect_in_order(
        text, {"usage: kestrovane-stats stream [-h] [-m MONTH] [-y YEAR] [-d DAY]", "[-u UNIT]",
               " -a {min,max,mean,sum} ", "[-c CLIENT]", " -s {server,client,month,detail,ip,year}",
               "[-f DATA_FILE]", "[-t TICKS]", "[-r REPORT]\n\noptions:\n"});
    expect_in_order(text, {"  -m MONTH, --month MONTH",
                           "Month (Ex: 7, 11 .... )\n",
                           "  -y YEAR, --year YEAR",
                           "Year (Ex: 2021, 2022 ... )\n",
                           "  -d DAY, --day DAY",
                           "Day (Ex: 7, 13, 21 .... )\n",
                           "  -u UNIT, --unit UNIT",
                           "Unit (Ex: s',second,m,minute,h,houre)\n",
                           "  -a {min,max,mean,sum}, --duration {min,max,mean,sum}",
                           "Duration (Ex: min max mean total)\n",
                           "  -c CLIENT, --client CLIENT",
                           "Client (Ex: Client_name or ip[192.11.0.1])\n",
                           "  -s {server,client,month,detail,ip,year}, --select "
                           "{server,client,month,detail,ip,year}",
                           "Select [connection, stream]\n",
                           "  -f DATA_FILE, --file DATA_FILE",
                           "Data file path\n",
                           "  -t TICKS, --ticks TICKS",
                           "Value in second for one tick\n",
                           "  -r REPORT, --report REPORT",
                           "Generate report [on, off]\n"});
    // The long usage line wraps under its first option.
    const std::string usage = text.substr(0, text.find("\n\n"));
    // Continuation lines are indented by the width of "usage: kestrovane-stats stream ", which is
    // 7 + 17 + 7 = 31 columns. The usage text was cut at the first blank line, so the indented
    // option table cannot satisfy this by accident.
    EXPECT_NE(usage.find("\n                               "), std::string::npos) << usage;
    // Walks the usage text line by line. On the last line find returns npos, which min turns into
    // the size; start then becomes size + 1 and the loop ends. The <= lets an empty last line be
    // visited too.
    for (size_t start = 0; start <= usage.size();) {
        const size_t end = std::min(usage.find('\n', start), usage.size());
        EXPECT_LE(end - start, 78u) << usage.substr(start, end - start);
        start = end + 1;
    }
}

// The whole text is pinned here because it is short. Help texts start in column 24: "-h, --help"
// leaves room before it, while the -g and -f entries are wider and push their help to the next
// line. -g lists three choices here, fewer than the same option of connection accepts.
TEST(CommandLine, InfosHelp) {
    const std::string text = ks::cli::help(ks::command_line(), command("infos"));
    EXPECT_EQ(text,
              "usage: kestrovane-stats infos [-h] [-g {client,ip,year}] [-f DATA_FILE]\n"
              "\n"
              "options:\n"
              "  -h, --help            show this help message and exit\n"
              "  -g {client,ip,year}, --get {client,ip,year}\n"
              "                        Show group of data by category\n"
              "  -f DATA_FILE, --file DATA_FILE\n"
              "                        Data file path\n");
}

}  // namespace
