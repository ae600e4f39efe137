// Reading the options that choose the connections into a query.
#include "usage/parse_selection.hpp"

#include <string_view>

#include "io/escape_text.hpp"
#include "usage/date_hour.hpp"

namespace ks::usage {

namespace {

// Reads the date bounds, then the calendar period, then the plain lists and the tick into the
// query, and returns a message at the first error. Both readers write into the query as they go,
// so after an error it is partly filled and must be dropped, as parse_query does.
std::string quoted(std::string_view text) {
    return "'" + escape_text(text) + "'";
}

std::optional<std::string> read_bounds(const cli::Values& values, Query& q) {
    const auto bound = [&](std::string_view field, std::string& text, std::optional<int64_t>& hour,
                           bool last) -> std::optional<std::string> {
        const std::optional<std::string> given = values.text(field);
        if (!given) return std::nullopt;
        const std::optional<HourRange> range = parse_period(*given);
        if (!range)
            return "argument --" + std::string(field) + ": not a date: " + quoted(*given) +
                   " (write YYYY, YYYY-MM, YYYY-MM-DD or YYYY-MM-DD HH, of a day that exists)";
        text = *given;
        // One word can mean a whole period, so --since takes its first hour and --until its last:
        // 2024-03 given to both selects all of March.
        hour = last ? range->last : range->first;
        return std::nullopt;
    };
    if (auto e = bound("since", q.since_text, q.since, false)) return e;
    if (auto e = bound("until", q.until_text, q.until, true)) return e;
    // Hours are compared, not texts, so bounds of different precision work together; equal hours
    // are allowed and select that single hour.
    if (q.since && q.until && *q.since > *q.until)
        return "argument --since: " + quoted(q.since_text) + " is after --until " +
               quoted(q.until_text);
    return std::nullopt;
}

std::optional<std::string> read_period(const cli::Values& values, Query& q) {
    q.year = values.integer("year");
    q.month = values.integer("month");
    q.day = values.integer("day");
    // These two checks come first because the later ones build on them: once they pass, a day
    // implies a month and a month implies a year, so the dereferences below are valid.
    if (q.month && !q.year) return std::string("argument -m/--month: a month needs -y/--year");
    if (q.day && !q.month) return std::string("argument -d/--day: a day needs -m/--month");
    // January 1 exists in any valid year, so this tests the year alone.
    if (q.year && !valid_date(*q.year, 1, 1))
        return "argument -y/--year: no such year: " + std::to_string(*q.year);
    if (q.month && (*q.month < 1 || *q.month > 12))
        return "argument -m/--month: no such month: " + std::to_string(*q.month);
    // Year and month are known to be good by now, so a failure is the day's: 2023, 2, 29 is
    // reported as "2023-2-29", without padding.
    if (q.day && !valid_date(*q.year, *q.month, *q.day))
        return "argument -d/--day: no such day: " + std::to_string(*q.year) + "-" +
               std::to_string(*q.month) + "-" + std::to_string(*q.day);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> parse_selection(const cli::Values& values, Query& q) {
    if (auto e = read_bounds(values, q)) return e;
    if (auto e = read_period(values, q)) return e;
    q.clients = values.list("client");
    q.ips = values.list("ip");
    q.tick = values.integer("ticks").value_or(15);
    q.files = values.list("files");
    return std::nullopt;
}

}  // namespace ks::usage
