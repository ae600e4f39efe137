// Parsing, help and usage of a command line described by Program/Command/Option tables.
#include "cli/parser.hpp"

#include <algorithm>
#include <charconv>
#include <set>
#include <vector>

#include "io/escape_text.hpp"

namespace ks::cli {

namespace detail {

// Only usage lines are wrapped at this width; help texts keep the line breaks they came with.
constexpr size_t text_width = 78;
constexpr size_t max_help_position = 24;
constexpr std::string_view help_text = "show this help message and exit";
constexpr std::string_view version_text = "show program's version number and exit";

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

/// "-5", "-12", "-.5", "-1.5": taken as values, never as options.
bool is_negative_number(std::string_view arg) {
    // At least one digit must follow the dot, and a second dot fails the digit test: "-5.",
    // "-1.2.3" and "-1e5" are all refused, which makes them look like options to the function
    // below.
    if (arg.size() < 2 || arg[0] != '-') return false;
    const std::string_view rest = arg.substr(1);
    const size_t dot = rest.find('.');
    const auto all_digits = [](std::string_view s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
    };
    if (dot == std::string_view::npos) return all_digits(rest);
    const std::string_view before = rest.substr(0, dot);
    return (before.empty() || all_digits(before)) && all_digits(rest.substr(dot + 1));
}

// A lone "-" is a value, since it is shorter than two characters. "--" does pass as an option, so
// both parsing loops test for it themselves.
bool looks_like_option(std::string_view arg) {
    return arg.size() >= 2 && arg[0] == '-' && !is_negative_number(arg);
}

/// A word of the command line inside a message, in quotes and escaped: it may hold any byte.
std::string quoted(std::string_view text) {
    return "'" + escape_text(text) + "'";
}

// Changes ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 text, stay
// as they are.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string join(std::span<const std::string_view> items, std::string_view separator,
                 bool quote = false) {
    std::string out;
    for (const std::string_view item : items) {
        if (!out.empty()) out += separator;
        out += quote ? quoted(item) : escape_text(item);
    }
    return out;
}

// Names an option in error messages: "-u/--unit" when it has a short name, "--unit" when it has
// not.
std::string dashed(const Option& option) {
    if (option.short_name == '\0') return "--" + std::string(option.long_name);
    return "-" + std::string(1, option.short_name) + "/--" + std::string(option.long_name);
}

// The order decides: no placeholder for a flag or a command that shows none, then the option's own
// text, then its choices as "{second,minute}", and last the field name in capitals. An empty
// result tells with_metavar to add nothing, not even the space.
std::string metavar(const Command& command, const Option& option) {
    if (command.placeholder == Placeholder::none || option.flag) return {};
    if (!option.metavar.empty()) return std::string(option.metavar);
    if (!option.choices.empty()) return "{" + join(option.choices, ",") + "}";
    return upper(option.field);
}

std::string with_metavar(std::string_view flag, const std::string& var) {
    return var.empty() ? std::string(flag) : std::string(flag) + " " + var;
}

std::string command_choices(const Program& program) {
    std::string out = "{";
    for (const Command& command : program.commands) {
        // The opening brace is already in `out`, so a size above 1 means that a name has been
        // written and a comma is due.
        if (out.size() > 1) out += ",";
        out += command.name;
    }
    return out + "}";
}

std::string prog(const Program& program, const Command* command) {
    return command ? std::string(program.name) + " " + std::string(command->name)
                   : std::string(program.name);
}

/// "usage: PROG PART PART ...", wrapped under the first part when longer than the text width.
std::string usage(const std::string& prog_name, const std::vector<std::string>& parts) {
    const std::string prefix = "usage: " + prog_name + " ";
    std::string out = prefix;
    size_t line_length = prefix.size();
    bool line_has_part = false;
    for (const std::string& part : parts) {
        // The 1 is the space before the part. With 70 characters on the line, a part of 7 gives 78
        // and stays, while one of 8 gives 79 and wraps. Because a line without a part never wraps,
        // a part wider than the whole text width gets a line to itself instead of leaving an empty
        // one.
        if (line_has_part && line_length + 1 + part.size() > text_width) {
            out += "\n" + std::string(prefix.size(), ' ');
            line_length = prefix.size();
            line_has_part = false;
        }
        if (line_has_part) {
            out += " ";
            ++line_length;
        }
        out += part;
        line_length += part.size();
        line_has_part = true;
    }
    return out + "\n";
}

std::string program_usage(const Program& program) {
    std::vector<std::string> parts{"[-h]"};
    if (!program.version_line.empty()) parts.emplace_back("[--version]");
    parts.push_back(command_choices(program) + " ...");
    return usage(prog(program, nullptr), parts);
}

std::string command_usage(const Program& program, const Command& command) {
    std::vector<std::string> parts{"[-h]"};
    for (const Option& option : command.options) {
        // The usage line shows one spelling per option, the short one when there is one; the
        // options section of the help shows both. Brackets mark what may be left out.
        const std::string name = option.short_name == '\0'
                                     ? "--" + std::string(option.long_name)
                                     : "-" + std::string(1, option.short_name);
        const std::string flag = with_metavar(name, metavar(command, option));
        parts.push_back(option.required ? flag : "[" + flag + "]");
    }
    if (!command.positional_name.empty())
        parts.push_back("[" + std::string(command.positional_name) + " ...]");
    return usage(prog(program, &command), parts);
}

// `help` is a view, so the text behind it must outlive the entry; `invocation` is built on the fly
// and therefore owned. An empty `help` prints the invocation alone.
struct HelpEntry {
    size_t indent;
    std::string invocation;
    std::string_view help;
};

struct HelpSection {
    std::string_view title;
    std::vector<HelpEntry> entries;
};

/// Aligns every help text of every section on one column, as wide as the longest invocation
/// needs, up to max_help_position; longer invocations put their help on the next line.
std::string format_sections(const std::vector<HelpSection>& sections) {
    size_t longest = 0;
    for (const HelpSection& section : sections)
        for (const HelpEntry& entry : section.entries)
            longest = std::max(longest, entry.indent + entry.invocation.size());
    // The 2 is the gap between the columns. If "-h, --help" at indent 2 is the longest, it ends at
    // 12 and help starts at 14; a longest end of 30 would ask for 32 and is held at 24.
    const size_t help_position = std::min(longest + 2, max_help_position);

    std::string out;
    for (const HelpSection& section : sections) {
        out += "\n" + std::string(section.title) + ":\n";
        for (const HelpEntry& entry : section.entries) {
            out += std::string(entry.indent, ' ') + entry.invocation;
            if (entry.help.empty()) {
                out += "\n";
                continue;
            }
            const size_t used = entry.indent + entry.invocation.size();
            // An entry keeps its help on the same line only if the two-space gap still fits: with
            // the help column at 24, one that ends at 22 does and one that ends at 23 does not.
            // The subtraction cannot wrap below zero here.
            if (used + 2 <= help_position)
                out += std::string(help_position - used, ' ');
            else
                out += "\n" + std::string(help_position, ' ');
            // A help text of several lines keeps each under the first.
            for (const char c : entry.help)
                out += c == '\n' ? "\n" + std::string(help_position, ' ') : std::string(1, c);
            out += "\n";
        }
    }
    return out;
}

// A null `command` means the error arose before a command was known, so the program's own usage is
// shown; otherwise the usage is that of the command.
std::string error_text(const Program& program, const Command* command, std::string_view message) {
    const std::string usage_line =
        command ? command_usage(program, *command) : program_usage(program);
    return usage_line + prog(program, command) + ": error: " + std::string(message) + "\n";
}

ParseResult usage_error(const Program& program, const Command* command, UsageError error,
                        std::string_view message) {
    ParseResult result;
    result.outcome = Outcome::usage_error;
    result.error = error;
    result.text = error_text(program, command, message);
    return result;
}

ParseResult outcome_text(Outcome outcome, std::string text) {
    ParseResult result;
    result.outcome = outcome;
    result.text = std::move(text);
    return result;
}

/// What a long option given on the command line resolves to.
enum class Builtin { none, help, version };

// `option` is null for the built-in names, so `builtin` has to be looked at before `option` is
// followed.
struct LongName {
    std::string_view name;
    Builtin builtin;
    const Option* option;
};

// Has three states: `match` set, `candidates` filled, or neither, which means the name is unknown.
// The pointers lead into the list passed to resolve_long, which must stay alive and unchanged
// while they are used.
struct Resolved {
    const LongName* match = nullptr;
    std::vector<const LongName*> candidates;  // filled when ambiguous
};

/// An exact long name wins; otherwise a prefix must fit exactly one long name.
Resolved resolve_long(std::span<const LongName> names, std::string_view given) {
    Resolved resolved;
    // The exact pass must finish before prefixes are tried. With options "tick" and "ticks", the
    // word "--tick" would otherwise fit both and be called ambiguous.
    for (const LongName& name : names)
        if (name.name == given) {
            resolved.match = &name;
            return resolved;
        }
    for (const LongName& name : names)
        if (name.name.starts_with(given)) resolved.candidates.push_back(&name);
    // A single prefix match is moved to `match`, because callers take a filled `candidates` as an
    // error.
    if (resolved.candidates.size() == 1) {
        resolved.match = resolved.candidates.front();
        resolved.candidates.clear();
    }
    return resolved;
}

std::string ambiguity_message(std::string_view given, const Resolved& resolved) {
    std::string message = "ambiguous option: --" + escape_text(given) + " could match ";
    for (size_t i = 0; i < resolved.candidates.size(); ++i) {
        if (i > 0) message += ", ";
        message += "--" + std::string(resolved.candidates[i]->name);
    }
    return message;
}

/// Checks and stores one option value; returns false with `error` set when it is not valid.
bool store(const Program& program, const Command& command, const Option& option,
           std::string_view value, Values& values, ParseResult& error) {
    // Choices are compared with the text exactly as given, so case and blanks count. This comes
    // before anything is stored, which keeps a refused value out of `values`.
    if (option.kind == ValueKind::text && !option.choices.empty() &&
        std::find(option.choices.begin(), option.choices.end(), value) == option.choices.end()) {
        error = usage_error(program, &command, UsageError::bad_choice,
                            "argument " + dashed(option) + ": invalid choice: " + quoted(value) +
                                " (choose from " + join(option.choices, ", ", true) + ")");
        return false;
    }
    // A repeatable option appends to its list, while the other kinds below overwrite: given twice,
    // the last value wins.
    if (option.kind == ValueKind::text && option.repeatable) {
        values.lists[std::string(option.field)].emplace_back(value);
        return true;
    }
    if (option.kind == ValueKind::text) {
        values.texts.insert_or_assign(std::string(option.field), std::string(value));
        return true;
    }
    const std::optional<int64_t> number = parse_integer(value);
    if (!number) {
        error =
            usage_error(program, &command, UsageError::bad_integer,
                        "argument " + dashed(option) + ": invalid integer value: " + quoted(value));
        return false;
    }
    if (option.positive && *number < 1) {
        error =
            usage_error(program, &command, UsageError::not_positive,
                        "argument " + dashed(option) +
                            ": must be a positive whole number (1 or more), got " + quoted(value));
        return false;
    }
    values.integers.insert_or_assign(std::string(option.field), *number);
    return true;
}

// emplace leaves a field alone that already has a value, so a default never replaces what the user
// gave. That holds only because this runs after the command line has been read.
void fill_defaults(const Command& command, Values& values) {
    for (const Option& option : command.options) {
        if (!option.default_value) continue;
        if (option.kind == ValueKind::text)
            values.texts.emplace(std::string(option.field), std::string(*option.default_value));
        else if (const auto number = parse_integer(*option.default_value))
            values.integers.emplace(std::string(option.field), *number);
    }
}

// `args` begins after the command word. Help, an ambiguous name or a bad value ends the loop at
// once, so whichever comes first on the line decides. Missing and unrecognized arguments are
// gathered and reported after the loop, missing ones first.
ParseResult parse_command(const Program& program, const Command& command,
                          std::span<const std::string_view> args) {
    std::vector<LongName> long_names{{"help", Builtin::help, nullptr}};
    for (const Option& option : command.options)
        long_names.push_back({option.long_name, Builtin::none, &option});

    ParseResult result;
    result.values.command = std::string(command.name);
    // Records fields set on the command line, apart from `values`, for the check of required
    // options.
    std::set<std::string_view> given;
    std::vector<std::string_view> unrecognized;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // "--" is caught here because resolve_long would get an empty name, which is a prefix of
        // every option. It does not end the options: it lands among the unrecognized words, even
        // for a command that takes positional arguments.
        if (!looks_like_option(arg) || arg == "--") {
            if (!command.positional_field.empty() && arg != "--")
                result.values.lists[std::string(command.positional_field)].emplace_back(arg);
            else
                unrecognized.push_back(arg);
            continue;
        }

        const Option* option = nullptr;
        bool is_help = false;
        // Being optional, it tells "--unit=" (an empty value is present) from "--unit" (the value
        // is the next word).
        std::optional<std::string_view> joined;
        if (arg.starts_with("--")) {
            const std::string_view body = arg.substr(2);
            // Only the first '=' splits, so a value may contain more of them. Without one,
            // `equals` is npos and substr takes the whole body as the name.
            const size_t equals = body.find('=');
            const std::string_view name = body.substr(0, equals);
            if (equals != std::string_view::npos) joined = body.substr(equals + 1);
            const Resolved resolved = resolve_long(long_names, name);
            if (!resolved.candidates.empty())
                return usage_error(program, &command, UsageError::ambiguous,
                                   ambiguity_message(name, resolved));
            if (!resolved.match) {
                unrecognized.push_back(arg);
                continue;
            }
            is_help = resolved.match->builtin == Builtin::help;
            option = resolved.match->option;
        } else {
            // "-n5" and "-n=5" both give the value "5". Everything after the letter is the value,
            // so short flags cannot be bundled: "-ab" gives option 'a' the value "b".
            const char letter = arg[1];
            const std::string_view rest = arg.substr(2);
            if (!rest.empty()) joined = rest.starts_with('=') ? rest.substr(1) : rest;
            is_help = letter == 'h';
            for (const Option& candidate : command.options)
                if (candidate.short_name == letter) option = &candidate;
            if (!is_help && !option) {
                unrecognized.push_back(arg);
                continue;
            }
        }

        // Must come before any use of `option`, which is null when help was asked for by its long
        // name.
        if (is_help) {
            if (joined)
                return usage_error(
                    program, &command, UsageError::unexpected_value,
                    "argument -h/--help: ignored explicit argument " + quoted(*joined));
            return outcome_text(Outcome::help, help(program, command));
        }
        // A flag takes no value and leaves the next word for the loop. It is stored as the integer
        // 1, so asking for its field as text finds nothing.
        if (option->flag) {
            if (joined)
                return usage_error(program, &command, UsageError::unexpected_value,
                                   "argument " + dashed(*option) + ": ignored explicit argument " +
                                       quoted(*joined));
            result.values.integers.insert_or_assign(std::string(option->field), 1);
            given.insert(option->field);
            continue;
        }

        std::string_view value;
        if (joined) {
            // The next word is used unless it looks like an option: "-5" is taken as a value, "--"
            // and "-x" are not. A value of that form has to be joined, as in "--name=-x". The
            // increment keeps the loop from reading the word a second time.
            value = *joined;
        } else if (i + 1 < args.size() && !looks_like_option(args[i + 1])) {
            value = args[++i];
        } else {
            return usage_error(program, &command, UsageError::missing_value,
                               "argument " + dashed(*option) + ": expected one argument");
        }
        // `result` is both the home of the values and the place for the error. When store fails it
        // assigns a whole new result, dropping the values read so far, so the function has to
        // return right away.
        if (!store(program, command, *option, value, result.values, result)) return result;
        given.insert(option->field);
    }

    // The check goes by `given`, and defaults are filled in later, so a default does not satisfy a
    // required option.
    std::vector<std::string> missing;
    for (const Option& option : command.options)
        if (option.required && !given.contains(option.field)) missing.push_back(dashed(option));
    if (!missing.empty()) {
        std::string message = "the following arguments are required: ";
        for (size_t i = 0; i < missing.size(); ++i)
            message += (i > 0 ? ", " : "") + missing[i];
        return usage_error(program, &command, UsageError::missing_required, message);
    }
    if (!unrecognized.empty())
        return usage_error(program, &command, UsageError::unrecognized,
                           "unrecognized arguments: " + join(unrecognized, " "));

    // Runs last, once no error can follow, so that defaults fill only the fields still open.
    fill_defaults(command, result.values);
    return result;
}

}  // namespace detail

std::optional<int64_t> Values::integer(std::string_view field) const {
    const auto found = integers.find(field);
    if (found == integers.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> Values::text(std::string_view field) const {
    const auto found = texts.find(field);
    if (found == texts.end()) return std::nullopt;
    return found->second;
}

// An absent field and an empty list look the same to the caller, unlike in the two getters above,
// which return nullopt.
std::vector<std::string> Values::list(std::string_view field) const {
    const auto found = lists.find(field);
    if (found == lists.end()) return {};
    return found->second;
}

std::string usage_error_text(const Program& program, const Command& command,
                             std::string_view message) {
    return detail::error_text(program, &command, message);
}

// Accepts blanks around the number, one sign and single underscores between digits: " +1_000 "
// gives 1000. "_5", "5_", "1__0" and "- 5" give nullopt. The digits are copied without underscores
// because from_chars would stop at the first one.
std::optional<int64_t> parse_integer(std::string_view text) {
    while (!text.empty() && detail::is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && detail::is_blank(text.back()))
        text.remove_suffix(1);

    std::string digits;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        // Only the minus is copied, since from_chars does not accept a plus sign.
        if (text.front() == '-') digits += '-';
        text.remove_prefix(1);
    }
    // Besides refusing an empty or non-digit start, this guarantees that the character at index 0
    // is a digit, so the loop reads `text[i - 1]` only from index 1 on.
    if (text.empty() || !detail::is_digit(text.front())) return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (detail::is_digit(c)) {
            digits += c;
        } else if (c == '_' && i + 1 < text.size() && detail::is_digit(text[i + 1]) &&
                   detail::is_digit(text[i - 1])) {
            continue;
        } else {
            return std::nullopt;
        }
    }

    int64_t value = 0;
    const char* const end = digits.data() + digits.size();
    // The sign is part of the converted text, so the lowest int64_t value, -9223372036854775808,
    // is accepted. One step beyond either end of the range makes `ec` an error and the result
    // nullopt.
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::string help(const Program& program) {
    detail::HelpSection positional{"positional arguments", {}};
    // The list of choices stands at indent 2 without help, and the commands follow at indent 4, so
    // they read as its sub-items.
    positional.entries.push_back({2, detail::command_choices(program), {}});
    for (const Command& command : program.commands)
        positional.entries.push_back({4, std::string(command.name), command.summary});

    detail::HelpSection options{"options", {{2, "-h, --help", detail::help_text}}};
    // "--version" is listed under the same condition under which parse accepts it, a non-empty
    // version line; the two must change together.
    if (!program.version_line.empty())
        options.entries.push_back({2, "--version", detail::version_text});

    std::string out = detail::program_usage(program);
    if (!program.description.empty()) out += "\n" + std::string(program.description) + "\n";
    return out + detail::format_sections({positional, options});
}

std::string help(const Program& program, const Command& command) {
    detail::HelpSection options{"options", {{2, "-h, --help", detail::help_text}}};
    for (const Option& option : command.options) {
        const std::string var = detail::metavar(command, option);
        const std::string long_form =
            detail::with_metavar("--" + std::string(option.long_name), var);
        // The placeholder is repeated after each spelling, as in "-u UNIT, --unit UNIT". For a
        // flag `var` is empty and the entry is just "-q, --quiet".
        options.entries.push_back(
            {2,
             option.short_name == '\0'
                 ? long_form
                 : detail::with_metavar("-" + std::string(1, option.short_name), var) + ", " +
                       long_form,
             option.help});
    }
    if (command.positional_name.empty())
        return detail::command_usage(program, command) + detail::format_sections({options});
    detail::HelpSection positional{"positional arguments", {}};
    positional.entries.push_back(
        {2, std::string(command.positional_name), command.positional_help});
    return detail::command_usage(program, command) + detail::format_sections({positional, options});
}

// The first argument settles the outcome, as every path through the loop body returns: a command
// name hands the rest to parse_command, and anything else ends in help, the version or an error.
// With no arguments the caller gets a default-constructed ParseResult.
ParseResult parse(const Program& program, std::span<const std::string_view> args) {
    std::vector<detail::LongName> long_names{{"help", detail::Builtin::help, nullptr}};
    if (!program.version_line.empty())
        long_names.push_back({"version", detail::Builtin::version, nullptr});

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!detail::looks_like_option(arg)) {
            // Command names must match in full; unlike long options, they cannot be shortened to a
            // prefix. subspan skips the command word itself.
            for (const Command& command : program.commands)
                if (command.name == arg)
                    return detail::parse_command(program, command, args.subspan(i + 1));
            std::vector<std::string_view> names;
            for (const Command& command : program.commands)
                names.push_back(command.name);
            return detail::usage_error(program, nullptr, UsageError::bad_command,
                                       "argument command: invalid choice: " + detail::quoted(arg) +
                                           " (choose from " + detail::join(names, ", ", true) +
                                           ")");
        }

        detail::Builtin builtin = detail::Builtin::none;
        std::optional<std::string_view> joined;
        // "--" is kept out because its empty name would match as a prefix; it falls through to the
        // unrecognized error. Shortened names work here too: "--ver" gives the version when there
        // is one.
        if (arg.starts_with("--") && arg != "--") {
            const std::string_view body = arg.substr(2);
            const size_t equals = body.find('=');
            const std::string_view name = body.substr(0, equals);
            if (equals != std::string_view::npos) joined = body.substr(equals + 1);
            const detail::Resolved resolved = detail::resolve_long(long_names, name);
            if (!resolved.candidates.empty())
                return detail::usage_error(program, nullptr, UsageError::ambiguous,
                                           detail::ambiguity_message(name, resolved));
            if (resolved.match) builtin = resolved.match->builtin;
        } else if (arg.starts_with("-h")) {
            // Whatever follows "-h" counts as a joined value, so "-hx" is refused below with "x"
            // in the message instead of showing help.
            builtin = detail::Builtin::help;
            if (arg.size() > 2) joined = arg.substr(2);
        }

        // An option of a command lands here when it is written before the command word, since only
        // the built-in names are known at this level.
        if (builtin == detail::Builtin::none)
            return detail::usage_error(program, nullptr, UsageError::unrecognized,
                                       "unrecognized arguments: " + escape_text(arg));
        if (joined)
            return detail::usage_error(
                program, nullptr, UsageError::unexpected_value,
                std::string(builtin == detail::Builtin::help ? "argument -h/--help"
                                                             : "argument --version") +
                    ": ignored explicit argument " + detail::quoted(*joined));
        if (builtin == detail::Builtin::help)
            return detail::outcome_text(Outcome::help, help(program));
        return detail::outcome_text(Outcome::version, std::string(program.version_line) + "\n");
    }
    return {};
}

}  // namespace ks::cli
