// A small command-line parser driven by tables: a program of command words, each with its options.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ks::cli {

enum class ValueKind { integer, text };

/// How help and usage show an option's value.
enum class Placeholder {
    none,        // bare letters: [-m], "-m, --month"
    field_name,  // the upper-case field name (MONTH), or the choices in braces ({min,max})
};

/// One option of a command. Every option takes exactly one value, but a flag, which takes none.
struct Option {
    /// '\0' for an option that has only its long name.
    char short_name;
    std::string_view long_name;
    std::string_view field;
    ValueKind kind = ValueKind::text;
    std::span<const std::string_view> choices = {};
    /// Written as on the command line; an integer default must be a valid integer.
    std::optional<std::string_view> default_value = std::nullopt;
    bool required = false;
    std::string_view help = {};
    /// Integers only: the value must be 1 or more.
    bool positive = false;
    /// Takes no value; given, its field holds the integer 1.
    bool flag = false;
    /// Texts only: may be given again, each value added to the field's list (Values::list).
    bool repeatable = false;
    /// Shown for the value instead of the field name, when the command shows placeholders.
    std::string_view metavar = {};
};

struct Command {
    std::string_view name;
    /// One line shown beside the command word in the program's help.
    std::string_view summary;
    Placeholder placeholder;
    std::span<const Option> options;
    /// The list field that words which are not options are added to, in order; none when empty,
    /// and such words are then unrecognized.
    std::string_view positional_field = {};
    /// How usage and help show those words (FILE).
    std::string_view positional_name = {};
    std::string_view positional_help = {};
};

struct Program {
    std::string_view name;
    std::string_view description;
    /// Printed by --version; the program has no --version when empty.
    std::string_view version_line;
    std::span<const Command> commands;
};

/// The values of one parsed command line, by field. Defaults are filled in.
struct Values {
    /// Absent when the command line holds no command word.
    std::optional<std::string> command;
    std::map<std::string, int64_t, std::less<>> integers;
    std::map<std::string, std::string, std::less<>> texts;
    std::map<std::string, std::vector<std::string>, std::less<>> lists;

    std::optional<int64_t> integer(std::string_view field) const;
    std::optional<std::string> text(std::string_view field) const;
    /// The values of a repeatable option or of the words that are not options; empty when none.
    std::vector<std::string> list(std::string_view field) const;
};

enum class Outcome { parsed, help, version, usage_error };

enum class UsageError {
    none,
    bad_command,       // the first word is not a command word
    unrecognized,      // an option the command does not define, or a stray argument
    missing_value,     // an option at the end, or followed by another option
    bad_integer,       // not a whole decimal number within 64 bits
    bad_choice,        // not one of the option's choices (letter case counts)
    ambiguous,         // a shortened long option that fits several options
    missing_required,  // one or more required options not given
    not_positive,      // 0 or less where the option needs 1 or more
    unexpected_value,  // a value joined to -h/--help or --version
};

struct ParseResult {
    Outcome outcome = Outcome::parsed;
    /// Help or version text for standard output, or usage line and message for the error stream.
    /// Always ends in a line feed; empty when parsed.
    std::string text;
    UsageError error = UsageError::none;
    Values values;
};

/// Parses `args` (without the program name) against `program`. Never exits and never prints:
/// help, --version and usage errors come back as an outcome with their text.
ParseResult parse(const Program& program, std::span<const std::string_view> args);

/// The program's help: usage line, description, command words and top-level options.
std::string help(const Program& program);

/// The help of one command: usage line and its options.
std::string help(const Program& program, const Command& command);

/// The usage line of `command`, then "PROG COMMAND: error: MESSAGE": a usage error found after
/// parsing, worded as the parser words its own.
std::string usage_error_text(const Program& program, const Command& command,
                             std::string_view message);

/// Reads an integer the way the command line accepts it: optional blanks around, an optional sign,
/// decimal digits with single underscores between them, within 64 bits. nullopt otherwise.
std::optional<int64_t> parse_integer(std::string_view text);

}  // namespace ks::cli
