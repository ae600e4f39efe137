// Turning the parsed `report` options into its query.
#include "report/parse_report.hpp"

#include "report/options.hpp"
#include "usage/parse_selection.hpp"

namespace ks::report {

// Fills a `ReportQuery` from the command line and stops at the first problem, whose message takes
// the query's place in the returned variant. The shared filters are parsed first, so their errors
// win over those of the report's own options. `terminal_refusal` is a separate check on the
// finished query, because it also depends on what standard output is.
std::variant<ReportQuery, std::string> parse_report(const cli::Values& values) {
    ReportQuery q;
    if (auto e = usage::parse_selection(values, q.selection)) return *e;
    const int64_t top = values.integer("top").value_or(default_top);
    if (top > most_top)
        return "argument --top: at most " + std::to_string(most_top) + ", not " +
               std::to_string(top);
    const int64_t months = values.integer("months").value_or(default_months);
    if (months > most_months)
        return "argument --months: at most " + std::to_string(most_months) + ", not " +
               std::to_string(months);
    q.top = static_cast<size_t>(top);
    q.months = static_cast<size_t>(months);
    q.output = values.text("output");
    // An absent name is valid and means standard output; a present but empty one would count as a
    // file path in `to_stdout`.
    if (q.output && q.output->empty())
        return std::string(
            "argument -o/--output: an empty file name (write - for standard output)");
    q.title = values.text("title").value_or(std::string(default_title));
    return q;
}

std::optional<std::string> terminal_refusal(const ReportQuery& query, bool stdout_is_terminal) {
    // An explicit `-o -` sets `output`, so it passes here even on a terminal.
    if (query.output || !stdout_is_terminal) return std::nullopt;
    return std::string(
        "standard output is a terminal: write the page to a file with -o report.html "
        "(or -o - to force standard output)");
}

}  // namespace ks::report
