// The generic command-line parser on a small program of its own, and its integer syntax.
#include "cli/parser.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using ks::cli::Option;
using ks::cli::Outcome;
using ks::cli::UsageError;
using ks::cli::ValueKind;

// "get" is a prefix of "getter": the exact name must still win.
constexpr std::array<Option, 3> run_options{
    Option{.short_name = 'g', .long_name = "get", .field = "get", .help = "what to get"},
    Option{.short_name = 'G', .long_name = "getter", .field = "getter", .help = "who gets"},
    Option{.short_name = 'n',
           .long_name = "count",
           .field = "n",
           .kind = ValueKind::integer,
           .default_value = "-4",
           .required = false,
           .help = "how many"},
};
// Placeholders come from the field, not from the long name: --count has the field "n", so the help
// shows "--count N".
constexpr std::array commands{
    ks::cli::Command{"run", "run it", ks::cli::Placeholder::field_name, run_options},
};
constexpr ks::cli::Program program{"tool", "Tool 0.1", "", commands};

// Values are read back from the result by field name, not by option name, so the number given with
// --count is found under "n".
ks::cli::ParseResult parse(const std::vector<std::string_view>& words) {
    return ks::cli::parse(program, words);
}

// An exact name is settled before prefixes are considered. Without that order --get could not be
// used at all, since it is also a prefix of --getter. The getter value must stay empty, which
// shows that the longer option was not filled as well.
TEST(Parser, ExactLongNameWinsOverLongerOnes) {
    const ks::cli::ParseResult exact = parse({"run", "--get", "a"});
    ASSERT_EQ(exact.outcome, Outcome::parsed) << exact.text;
    EXPECT_EQ(exact.values.text("get"), "a");
    EXPECT_EQ(exact.values.text("getter"), std::nullopt);

    const ks::cli::ParseResult longer = parse({"run", "--gett", "b"});
    ASSERT_EQ(longer.outcome, Outcome::parsed) << longer.text;
    EXPECT_EQ(longer.values.text("getter"), "b");

    // "--ge" equals neither name and begins both, so no choice is possible; one more letter than
    // "get", as in --gett above, leaves only --getter.
    EXPECT_EQ(parse({"run", "--ge", "c"}).error, UsageError::ambiguous);
}

// -g and -G differ only in case and belong to different fields, so folding the case would make one
// overwrite the other.
TEST(Parser, ShortNamesAreCaseSensitive) {
    const ks::cli::ParseResult result = parse({"run", "-g", "a", "-G", "b"});
    ASSERT_EQ(result.outcome, Outcome::parsed) << result.text;
    EXPECT_EQ(result.values.text("get"), "a");
    EXPECT_EQ(result.values.text("getter"), "b");
}

// The default is written as the text "-4" and must come out as the integer -4 when -n is absent. A
// given value replaces it: with `-n 2` the field holds 2.
TEST(Parser, IntegerDefaultsAreReadLikeValues) {
    const ks::cli::ParseResult result = parse({"run"});
    ASSERT_EQ(result.outcome, Outcome::parsed) << result.text;
    EXPECT_EQ(result.values.integer("n"), -4);
    EXPECT_EQ(parse({"run", "-n", "2"}).values.integer("n"), 2);
}

// The parser and the help have to agree: where --version is refused as unknown, the option table
// must not offer it.
TEST(Parser, NoVersionOptionWithoutAVersionLine) {
    EXPECT_EQ(parse({"--version"}).error, UsageError::unrecognized);
    EXPECT_EQ(ks::cli::help(program).find("--version"), std::string::npos);
}

// No words is a success without a command, so a caller has to check values.command before using
// it; the outcome alone does not tell.
TEST(Parser, EmptyCommandLineHasNoCommand) {
    const ks::cli::ParseResult result = parse({});
    EXPECT_EQ(result.outcome, Outcome::parsed);
    EXPECT_FALSE(result.values.command.has_value());
    EXPECT_TRUE(result.text.empty());
}

// Help texts start two columns after the longest entry, but no further right than column 24. The
// -G entry is 28 columns wide with its indent, so its help moves to a line of its own, and the
// shorter entries are padded to 24.
TEST(Parser, HelpAlignsOnTheLongestInvocation) {
    EXPECT_EQ(ks::cli::help(program, commands[0]),
              "usage: tool run [-h] [-g GET] [-G GETTER] [-n N]\n"
              "\n"
              "options:\n"
              "  -h, --help            show this help message and exit\n"
              "  -g GET, --get GET     what to get\n"
              "  -G GETTER, --getter GETTER\n"
              "                        who gets\n"
              "  -n N, --count N       how many\n");
    // Here the longest entry is "  -h, --help" with 12 columns, so the texts start at 14. The
    // command row uses the same column: 4 spaces, 3 letters and 7 spaces of padding.
    EXPECT_EQ(ks::cli::help(program),
              "usage: tool [-h] {run} ...\n"
              "\n"
              "Tool 0.1\n"
              "\n"
              "positional arguments:\n"
              "  {run}\n"
              "    run       run it\n"
              "\n"
              "options:\n"
              "  -h, --help  show this help message and exit\n");
}

// An empty value means that the text is refused, which keeps bad input apart from a valid zero
// such as "-0".
struct IntegerCase {
    std::string_view text;
    std::optional<int64_t> value;
};

// Blanks are dropped at both ends but not inside, so " 7 " is 7 while "- 1" and "1 0" fail. At
// most one sign may stand directly before the digits, and an underscore needs a digit on both
// sides: "1_0" is 10, "1__0" and "1_" are refused.
TEST(Parser, IntegerSyntax) {
    // Both ends of the 64-bit range are accepted and one step beyond is refused, without wrapping
    // or clamping. The lowest value has a magnitude one larger than INT64_MAX, so reading the
    // digits as a positive int64_t and negating afterwards would lose it.
    const std::vector<IntegerCase> cases{
        {"7", 7},
        {"-7", -7},
        {"+7", 7},
        {"007", 7},
        {"-0", 0},
        {" 7 ", 7},
        {"\t-7\n", -7},
        {"1_0", 10},
        {"1_000_000", 1000000},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"- 1", std::nullopt},
        {"1 0", std::nullopt},
        {"1__0", std::nullopt},
        {"_1", std::nullopt},
        {"1_", std::nullopt},
        {"-_1", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x1f", std::nullopt},
        {"seven", std::nullopt},
        {"7a", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const IntegerCase& c : cases) {
        SCOPED_TRACE("'" + std::string(c.text) + "'");
        EXPECT_EQ(ks::cli::parse_integer(c.text), c.value);
    }
}

}  // namespace

// Flags, repeated options, options with only a long name and words that are not options.
constexpr std::array<Option, 4> list_options{
    Option{.short_name = 'f', .long_name = "file", .field = "files", .repeatable = true},
    Option{.short_name = '\0', .long_name = "quiet", .field = "quiet", .flag = true},
    Option{.short_name = '\0',
           .long_name = "since",
           .field = "since",
           .help = "first line\nsecond line",
           .metavar = "WHEN"},
    Option{.short_name = 'v', .long_name = "verbose", .field = "verbose", .flag = true},
};
// The positional words and the repeatable -f share the field "files", so both add to one list.
constexpr std::array list_commands{
    ks::cli::Command{.name = "list",
                     .summary = "list them",
                     .placeholder = ks::cli::Placeholder::field_name,
                     .options = list_options,
                     .positional_field = "files",
                     .positional_name = "FILE",
                     .positional_help = "files to list"},
};
constexpr ks::cli::Program list_program{"tool", "Tool 0.1", "", list_commands};

// A flag stores 1 when given and nothing when absent, so "not given" is an empty value and not 0.
TEST(Parser, FlagsListsAndPositionalWords) {
    const auto parse_list = [](const std::vector<std::string_view>& words) {
        return ks::cli::parse(list_program, words);
    };
    // The list keeps the order of the line across both sources: a is a plain word, b belongs to
    // -f, a lone "-" is a plain word, c is joined to --file and d is plain again. x does not join
    // them because --since takes it.
    const ks::cli::ParseResult result =
        parse_list({"list", "a", "-f", "b", "--quiet", "-", "--file=c", "d", "--since", "x"});
    ASSERT_EQ(result.outcome, Outcome::parsed) << result.text;
    EXPECT_EQ(result.values.list("files"), (std::vector<std::string>{"a", "b", "-", "c", "d"}));
    EXPECT_EQ(result.values.integer("quiet"), 1);
    EXPECT_EQ(result.values.integer("verbose"), std::nullopt);
    EXPECT_EQ(result.values.text("since"), "x");

    // A flag takes no value: the next word stays a word of its own.
    EXPECT_EQ(parse_list({"list", "-v", "e"}).values.list("files"),
              (std::vector<std::string>{"e"}));
    // A value joined to a flag is an error and is not ignored. Messages name an option without a
    // short letter by its long name alone, here and for --since below.
    const ks::cli::ParseResult joined = parse_list({"list", "--quiet=yes"});
    EXPECT_EQ(joined.error, UsageError::unexpected_value);
    EXPECT_NE(joined.text.find("error: argument --quiet: ignored explicit argument 'yes'"),
              std::string::npos)
        << joined.text;
    EXPECT_EQ(parse_list({"list", "--since"}).error, UsageError::missing_value);
    EXPECT_NE(parse_list({"list", "--since"}).text.find("argument --since: expected one argument"),
              std::string::npos);
}

// The usage line prefers the short letter and falls back to the long name, so verbose appears as
// -v and quiet as --quiet. WHEN replaces the capitalized field name, flags have no placeholder,
// entries without help end right after their names, and the second line of a help text is indented
// to the same column as the first.
TEST(Parser, HelpOfLongOnlyOptionsFlagsAndWords) {
    EXPECT_EQ(ks::cli::help(list_program, list_commands[0]),
              "usage: tool list [-h] [-f FILES] [--quiet] [--since WHEN] [-v] [FILE ...]\n"
              "\n"
              "positional arguments:\n"
              "  FILE                  files to list\n"
              "\n"
              "options:\n"
              "  -h, --help            show this help message and exit\n"
              "  -f FILES, --file FILES\n"
              "  --quiet\n"
              "  --since WHEN          first line\n"
              "                        second line\n"
              "  -v, --verbose\n");
}
