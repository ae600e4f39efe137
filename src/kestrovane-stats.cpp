// The command definitions, the entry point and the dispatch of a command to its branch.
#include "kestrovane-stats.hpp"

#include <unistd.h>
#include <array>

#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "columns_read.hpp"
#include "connections.hpp"
#include "data_process.hpp"
#include "error.hpp"
#include "io/escape_text.hpp"
#include "print/text_form.hpp"
#include "report/options.hpp"
#include "report/parse_report.hpp"
#include "report/run_report.hpp"
#include "usage/options.hpp"
#include "usage/parse_query.hpp"
#include "usage/run_usage.hpp"

namespace ks {

namespace detail {

using cli::Option;
using cli::ValueKind;

// Defines the command line as constexpr tables and turns one run of the program into an exit
// status. run() has the words parsed against the tables into a ParsedCommandLine, then prints help
// or a usage error, or hands the filled part to run_usage(), run_report() or stats_main().
// stats_main() builds the table of the chosen command from the data file and passes it, with the
// same Args, to a branch function that picks the results to show. Failures travel up as exceptions
// to run(), where report_failure() flushes the Output before it writes to standard error.
constexpr std::array<std::string_view, 7> connection_get_choices{
    "first", "last", "total", "failed", "client", "ip", "year"};
// stream_branch() passes the chosen word unchanged to DataProcess::aggregate(), so a word added
// here must be known there too.
constexpr std::array<std::string_view, 4> duration_choices{"min", "max", "mean", "sum"};
// "server" and "detail" have their own paths in stream_branch(); the other four are passed on as
// the column to group by.
constexpr std::array<std::string_view, 6> select_choices{"server", "client", "month",
                                                         "detail", "ip",     "year"};
constexpr std::array<std::string_view, 3> infos_get_choices{"client", "ip", "year"};

// Options shared by several commands; each command's table lists them in its own order.
constexpr Option month_option{.short_name = 'm',
                              .long_name = "month",
                              .field = "month",
                              .kind = ValueKind::integer,
                              .help = "Month (Ex: 7, 11 .... )"};
constexpr Option year_option{.short_name = 'y',
                             .long_name = "year",
                             .field = "year",
                             .kind = ValueKind::integer,
                             .help = "Year (Ex: 2021, 2022 ... )"};
constexpr Option day_option{.short_name = 'd',
                            .long_name = "day",
                            .field = "day",
                            .kind = ValueKind::integer,
                            .help = "Day (Ex: 7, 13, 21 .... )"};
// No `.kind` is set here, unlike the integer options above: to_args() reads this field as text.
constexpr Option client_option{.short_name = 'c',
                               .long_name = "client",
                               .field = "client",
                               .help = "Client (Ex: Client_name or ip[192.11.0.1])"};
constexpr Option file_option{
    .short_name = 'f', .long_name = "file", .field = "data_file", .help = "Data file path"};
constexpr Option report_option{.short_name = 'r',
                               .long_name = "report",
                               .field = "report",
                               .help = "Generate report [on, off]"};

// Options appear in help in the order of these tables.
constexpr std::array connection_options{
    month_option,
    year_option,
    day_option,
    client_option,
    Option{.short_name = 'g',
           .long_name = "get",
           .field = "get",
           .choices = connection_get_choices,
           .help = "Get info [first, last, total, faile]"},
    file_option,
    report_option,
};

// stream_branch() dereferences unit, duration, select and ticks without a test. It can because
// each is either required or has a default here; dropping one of those settings would leave an
// empty optional to be dereferenced.
constexpr std::array stream_options{
    month_option,
    year_option,
    day_option,
    Option{.short_name = 'u',
           .long_name = "unit",
           .field = "unit",
           .default_value = "second",
           .help = "Unit (Ex: s',second,m,minute,h,houre)"},
    Option{.short_name = 'a',
           .long_name = "duration",
           .field = "duration",
           .choices = duration_choices,
           .required = true,
           .help = "Duration (Ex: min max mean total)"},
    client_option,
    Option{.short_name = 's',
           .long_name = "select",
           .field = "select",
           .choices = select_choices,
           .required = true,
           .help = "Select [connection, stream]"},
    file_option,
    // A tick count needs a tick of at least one second.
    Option{.short_name = 't',
           .long_name = "ticks",
           .field = "ticks",
           .kind = ValueKind::integer,
           .default_value = "15",
           .help = "Value in second for one tick",
           .positive = true},
    report_option,
};

constexpr std::array infos_options{
    Option{.short_name = 'g',
           .long_name = "get",
           .field = "get",
           .choices = infos_get_choices,
           .help = "Show group of data by category"},
    file_option,
};

// The names are matched again at dispatch: the first three as literals in stats_main(), the last
// two through their own `name` in run() and parse_command_line(). A renamed or added command needs
// the matching branch changed as well.
constexpr std::array commands{
    cli::Command{"connection", "dates and numbers of the connections", cli::Placeholder::none,
                 connection_options},
    cli::Command{"stream", "statistics of the transcribed audio durations",
                 cli::Placeholder::field_name, stream_options},
    cli::Command{"infos", "the distinct clients, ip addresses or years",
                 cli::Placeholder::field_name, infos_options},
    usage::command,
    report::command,
};

// The version is joined to the text by literal concatenation, so KS_VERSION has to be a string
// literal.
constexpr cli::Program program{"kestrovane-stats", "Kestrovane Stats " KS_VERSION,
                               "kestrovane-stats " KS_VERSION, commands};

// Prints the connection results asked for by `args`; nothing more when no `get` is given or a
// client or year narrows the request.
void connection_branch(const Args& args, Connections& table, Output& out) {
    // The return also guards the dereference of `get` below.
    if (!given(args.get) || given(args.client) || given(args.year)) return;
    const std::string& get = *args.get;
    if (get == "first") {
        out.print(table.get_the_first_connection());
    } else if (get == "last") {
        out.print(table.get_the_last_connection());
    } else if (get == "total") {
        out.print(text_form_integer(DataProcess::count(table.get_number_all_connections())));
    } else if (get == "failed") {
        // The count of the failed rows' first column.
        TableSelection failed = table.get_number_unreestablished_connections();
        // Selection takes one column and the rows chosen from it, so the table needs at least one
        // column for front(). The rows are moved out, and `failed` must not be read for them
        // afterwards.
        out.print(text_form_integer(
            DataProcess::count(Selection{&failed.table->columns.front(), std::move(failed.rows)})));
    } else {
        // The choices of the option leave "client", "ip" and "year" for this case, and the word
        // itself names the grouping.
        out.print(table.get_number_connections_per_select(get));
    }
}

// Prints the audio duration statistics asked for by `args`.
void stream_branch(const Args& args, StreamDuration& table, Output& out) {
    const std::string& aggregate = *args.duration;
    const std::string& select = *args.select;
    const int64_t tick = *args.ticks;
    // The unit is judged when a value is shown; an unknown one prints its message first.
    const auto converted = [&](const Value& v) {
        // value_to_unit() gets `out` because it may print. Callers therefore convert a value
        // before they print the line that holds it, or the message would come after that line.
        const std::optional<Value> c = DataProcess::value_to_unit(*args.unit, v, out);
        return c ? text_form(*c) : std::string("None");
    };
    const auto ticks_line = [](int64_t n) { return "Number of ticks: " + text_form_integer(n); };

    if (select == "detail") {
        // The day is tested before the month, so the message names the narrowest part given: day 7
        // with month 3 and no year is refused for the day, not for the month. Past both tests a
        // day implies a month and a year, and a month implies a year, even when a client is given.
        if (given(args.day) && (!given(args.month) || !given(args.year))) {
            out.print("To get detail for day \"" + text_form_integer(*args.day) +
                      "\", the following arguments are required: \t\t\t\t\t--year/-y --month/-m");
            return;
        }
        if (given(args.month) && !given(args.year)) {
            out.print("To get detail for month \"" + text_form_integer(*args.month) +
                      "\", the following arguments are required: \t\t\t\t\t--year/-y");
            return;
        }
        // Without a client or a year nothing would be selected.
        if (!given(args.client) && !given(args.year)) {
            out.print(
                "To get detail, one of the following arguments is required: "
                "\t\t\t\t\t--client/-c --year/-y");
            return;
        }
        // The optionals are passed on as they are, with an absent one still absent. A client
        // alone, a year alone, or both together reach this call.
        const Selection values =
            table.get_detail_per_select(args.client, args.year, args.month, args.day);
        out.print(converted(DataProcess::aggregate(aggregate, values)));
        out.print(ticks_line(DataProcess::get_ticks(values, tick)));
        return;
    }
    if (select == "server") {
        const Selection values = table.stream_duration();
        // Converted ahead of the print, so that a message about the unit precedes the sentence.
        const std::string value = converted(DataProcess::aggregate(aggregate, values));
        out.print("The " + aggregate + " of the stream transcribed since the star: " + value);
        out.print(ticks_line(DataProcess::get_ticks(values, tick)));
        return;
    }
    // One pass over the groups serves both lists. `results` and `ticks` are matched to the keys by
    // position, so the two must keep the order and length of `groups`.
    const DurationGroups groups = table.stream_duration_per_select(select);
    const std::vector<Value> results = DataProcess::aggregate(aggregate, groups);
    const std::vector<int64_t> ticks = DataProcess::get_ticks(groups, tick);
    for (size_t g = 0; g < groups.size(); ++g) {
        // The conversion runs once per group, so what it prints about an unknown unit can come up
        // again for the next group.
        const std::string value = converted(results[g]);
        out.print(text_form(groups.keys()[g]) + " ==> " + value);
        out.print(ticks_line(ticks[g]) + "\n");
    }
}

// Prints the distinct values of the category asked for by `args`.
void infos_branch(const Args& args, DataInfos& table, Output&) {
    // Without a `get` the heading from stats_main() is all that is shown. The Output parameter is
    // unused here, as the table received the same Output when it was built.
    if (given(args.get)) table.show_data_categories(*args.get);
}

/// Ends a failed run: what was printed stays, then one report line on the error stream.
int report_failure(Output& out, std::string_view type_name, std::string_view message) {
    // Flushing first puts the results already printed ahead of the error line when both streams go
    // to one terminal. The two output failures are swallowed so that the original failure is the
    // one reported.
    try {
        out.flush();
    } catch (const OutputClosed&) {
        // The failure is still worth reporting on the error stream.
    } catch (const OutputError&) {
        // The same: the output is lost, the failure is not.
    }
    // Messages escape what they quote from outside when they are made; a library's text (a
    // system error naming a path) was made elsewhere. Escaping twice changes nothing.
    const std::string line = std::string(type_name) + ": " + escape_text(message) + "\n";
    // Written straight to stderr rather than through `out`, which may be the very thing that
    // failed.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return 1;
}

}  // namespace detail

const cli::Program& command_line() {
    return detail::program;
}

// The keys are the `.field` names of the option tables, not the long option names: the value of
// --file is found under "data_file".
Args to_args(const cli::Values& values) {
    Args args;
    args.command = values.command;
    args.month = values.integer("month");
    args.year = values.integer("year");
    args.day = values.integer("day");
    args.ticks = values.integer("ticks");
    args.client = values.text("client");
    args.get = values.text("get");
    args.data_file = values.text("data_file");
    args.report = values.text("report");
    args.unit = values.text("unit");
    args.duration = values.text("duration");
    args.select = values.text("select");
    return args;
}

ParsedCommandLine parse_command_line(std::span<const std::string_view> words) {
    // Help, version and parser errors return with only `result` filled, so the other members may
    // be read only when the outcome is `parsed`.
    ParsedCommandLine parsed{cli::parse(command_line(), words), {}, {}, {}};
    if (parsed.result.outcome != cli::Outcome::parsed) return parsed;
    // Filled for usage and report too, because the dispatch below and in run() takes the command
    // name from it.
    parsed.args = to_args(parsed.result.values);
    if (parsed.args.command == report::command.name) {
        auto query = report::parse_report(parsed.result.values);
        // The variant holds either a message or the finished query. A message rewrites the outcome
        // to a usage error, so run() treats it like one found by the parser and exits with 2.
        if (auto* message = std::get_if<std::string>(&query)) {
            parsed.result.outcome = cli::Outcome::usage_error;
            parsed.result.error = cli::UsageError::bad_choice;
            parsed.result.text = cli::usage_error_text(command_line(), report::command, *message);
            return parsed;
        }
        parsed.report = std::move(std::get<report::ReportQuery>(query));
        return parsed;
    }
    // The three commands of stats_main() need nothing beyond `args`; `query` and `report` stay
    // empty for them.
    if (parsed.args.command != usage::command.name) return parsed;
    // Every check of the question is made here, before any file is opened.
    auto query = usage::parse_query(parsed.result.values);
    if (auto* message = std::get_if<std::string>(&query)) {
        parsed.result.outcome = cli::Outcome::usage_error;
        parsed.result.error = cli::UsageError::bad_choice;
        parsed.result.text = cli::usage_error_text(command_line(), usage::command, *message);
        return parsed;
    }
    parsed.query = std::move(std::get<usage::Query>(query));
    return parsed;
}

void stats_main(const Args& args, Output& out) {
    if (args.command == "connection") {
        // The heading is printed before the data file is looked up and loaded, so a run that fails
        // on the file still shows it, followed by the error line. The other two commands keep the
        // same order.
        out.print("#-(Connections infos)-#\n");
        const std::string path = get_data_file(args.data_file);
        Connections table(path, out, columns_read(args));
        detail::connection_branch(args, table, out);
    } else if (args.command == "stream") {
        out.print("#-(Stream infos)-#\n");
        const std::string path = get_data_file(args.data_file);
        StreamDuration table(path, out, columns_read(args));
        detail::stream_branch(args, table, out);
    } else if (args.command == "infos") {
        out.print("#-(Datas infos)-#\n");
        const std::string path = get_data_file(args.data_file);
        DataInfos table(path, out, columns_read(args));
        detail::infos_branch(args, table, out);
    } else {
        // Reached by a command that is none of the three above. It prints the help and returns
        // normally, so run() still ends with 0.
        out.print("Wrong command !\n");
        out.write(cli::help(command_line()));
    }
}

// The exit status is 0 for success, help, version or a reader that closed early, 1 for a failure
// during the run, and 2 for a usage error.
int run(int argc, char** argv) {
    // A reader that stops early (`| head`) must not kill the run with a signal.
    std::signal(SIGPIPE, SIG_IGN);

    // Skips the program name, and copes with an argc of 0: both ends are then argv and the list is
    // empty. With argc 3 it holds two words. The views point into argv, which lasts for the whole
    // run.
    const std::vector<std::string_view> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ParsedCommandLine parsed = parse_command_line(words);
    switch (parsed.result.outcome) {
        case cli::Outcome::help:
        case cli::Outcome::version: {
            Output out;
            try {
                out.write(parsed.result.text);
                // Flushed inside the try, so that a write that fails only now still reaches the
                // handlers and changes the exit status.
                out.flush();
            } catch (const OutputClosed&) {
                return 0;
            } catch (const OutputError& failure) {
                return detail::report_failure(out, "Error", failure.what());
            }
            return 0;
        }
        case cli::Outcome::usage_error:
            std::fwrite(parsed.result.text.data(), 1, parsed.result.text.size(), stderr);
            return 2;
        case cli::Outcome::parsed:
            break;
    }

    // The answer depends on where standard output goes and not on the words alone, so it is asked
    // here rather than in parse_command_line().
    if (parsed.args.command == report::command.name) {
        // HTML on a terminal helps nobody; said before any file is opened, as a usage error.
        if (const std::optional<std::string> refusal =
                report::terminal_refusal(parsed.report, ::isatty(STDOUT_FILENO) == 1)) {
            const std::string text =
                cli::usage_error_text(command_line(), report::command, *refusal);
            std::fwrite(text.data(), 1, text.size(), stderr);
            return 2;
        }
    }

    // Declared outside the try so that the handlers can still flush what was printed before the
    // failure.
    Output out;
    try {
        if (parsed.args.command == usage::command.name) {
            usage::run_usage(parsed.query, out);
        } else if (parsed.args.command == report::command.name) {
            report::run_report(parsed.report, out);
        } else {
            // Only the commands of stats_main() are framed by these two texts. An exception skips
            // the closing one, so a failed run ends without it.
            out.print(SERVER_STATS_PRINT1);
            stats_main(parsed.args, out);
            out.print(SERVER_STATS_PRINT2);
        }
        // The last buffered bytes may fail to go out, so success is returned only once this has
        // passed without throwing.
        out.flush();
    } catch (const OutputClosed&) {
        // The reader stopped early (`| head`): nothing is wrong and nobody is left to tell.
        return 0;
    } catch (const Error& failure) {
        return detail::report_failure(out, failure.type_name(), failure.what());
    } catch (const std::bad_alloc&) {
        // This handler has to stay ahead of the one for std::exception, the base of
        // std::bad_alloc, which would otherwise catch it and report the library's own wording.
        return detail::report_failure(out, "Error", "not enough memory to finish the run");
    } catch (const std::exception& failure) {
        return detail::report_failure(out, "Error", failure.what());
    } catch (...) {
        // Catches what does not derive from std::exception, so that such a throw also ends in a
        // report line and status 1 instead of std::terminate().
        return detail::report_failure(out, "Error", "unknown failure");
    }
    return 0;
}

}  // namespace ks
