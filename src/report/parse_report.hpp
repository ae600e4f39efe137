// Turning the parsed `report` options into its query, with every check that needs no file.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cli/parser.hpp"
#include "report/report_query.hpp"

namespace ks::report {

/// The query of `values` (defaults filled in), or the message of the first usage error: those
/// of the shared filters, --top or --months beyond their bounds, an empty output name.
std::variant<ReportQuery, std::string> parse_report(const cli::Values& values);

/// The message refusing to write HTML to a terminal when no -o was given, or nothing.
std::optional<std::string> terminal_refusal(const ReportQuery& query, bool stdout_is_terminal);

}  // namespace ks::report
