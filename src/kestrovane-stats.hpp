// The tool's entry point, its command line and the dispatch of a command to its branch.
#pragma once

#include <span>
#include <string_view>

#include "args.hpp"
#include "cli/parser.hpp"
#include "io/output.hpp"
#include "report/report_query.hpp"
#include "usage/query.hpp"

namespace ks {

/// Opens every run that gets past the command line.
inline constexpr std::string_view SERVER_STATS_PRINT1 =
    "\n********************[ Kestrovane-Stats ]************************\n";
/// Closes every run that ends normally.
inline constexpr std::string_view SERVER_STATS_PRINT2 =
    "\n****************************************************************\n";

/// The tool's command line: the commands connection, stream, infos, usage and report with their
/// options.
const cli::Program& command_line();

/// The fields of `values` as the branches read them, defaults included.
Args to_args(const cli::Values& values);

struct ParsedCommandLine {
    cli::ParseResult result;
    /// Filled only when result.outcome is parsed.
    Args args;
    /// The question of the `usage` command, filled when that command parsed.
    usage::Query query;
    /// The `report` command's query, filled when that command parsed.
    report::ReportQuery report;
};

/// Parses the words after the program name. Never prints and never exits.
ParsedCommandLine parse_command_line(std::span<const std::string_view> words);

/// Prints the command's header, loads the data file into the command's table object and runs the
/// command's branch; with no command, prints "Wrong command !" and the help. Every failure
/// propagates: InvalidFilePathException, DataFileError or a failure of a query.
void stats_main(const Args& args, Output& out);

/// The whole run: `usage` and `report` write their answer alone, without banners or echo;
/// `report` refuses with a usage error to write to a terminal without -o. 0 after a normal end,
/// help or --version; 2 after a usage error (usage on the error stream, nothing on standard
/// output); 1 after a failure, reported on the error stream as "TypeName: message" without the
/// closing banner.
int run(int argc, char** argv);

}  // namespace ks
