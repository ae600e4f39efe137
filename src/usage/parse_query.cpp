// Turning the parsed `usage` options into a query.
#include "usage/parse_query.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "io/escape_text.hpp"
#include "usage/names.hpp"
#include "usage/parse_selection.hpp"

namespace ks::usage {

namespace {

// Builds a query from the parsed options, stopping at the first error and returning its message
// instead. Words are looked up in the tables of names.hpp, and the same tables supply the choices
// listed in the messages. Dates, period, clients, addresses, tick and files are left to
// parse_selection, which fills the same query. The order of the checks decides which of several
// errors the user sees.
std::string quoted(std::string_view text) {
    return "'" + escape_text(text) + "'";
}

template <class T, size_t N>
std::string choices_of(const std::array<Named<T>, N>& table) {
    std::string out;
    for (const Named<T>& entry : table) {
        if (!out.empty()) out += ", ";
        out += quoted(entry.name);
    }
    return out;
}

/// The comma-separated words of `list` looked up in `table`; an unknown or repeated word is an
/// error message naming the option.
template <class T, size_t N>
std::variant<std::vector<T>, std::string> named_list(std::string_view list,
                                                     const std::array<Named<T>, N>& table,
                                                     std::string_view option) {
    std::vector<T> out;
    // For "client,ip" the first comma is at 6, so the word is "client" and the next start is 7;
    // then no comma is found, min turns npos into the size 9, and "ip" is the last word. An empty
    // list, a doubled comma or a trailing one yields an empty word, which no table holds, so it is
    // reported as an invalid choice.
    for (size_t start = 0;;) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string_view word = list.substr(start, comma - start);
        const std::optional<T> value = find_named(table, word);
        if (!value)
            return "argument " + std::string(option) + ": invalid choice: " + quoted(word) +
                   " (choose from " + choices_of(table) + ")";
        if (std::find(out.begin(), out.end(), *value) != out.end())
            return "argument " + std::string(option) + ": " + quoted(word) + " is given twice";
        out.push_back(*value);
        if (comma == list.size()) return out;
        start = comma + 1;
    }
}

}  // namespace

std::variant<Query, std::string> parse_query(const cli::Values& values) {
    Query q;
    if (const auto by = values.text("by")) {
        auto keys = named_list(*by, key_names, "-b/--by");
        if (auto* error = std::get_if<std::string>(&keys)) return *error;
        q.keys = std::get<std::vector<Key>>(keys);
    }
    // The temporary string lives only until this call ends; that is enough, as the result holds
    // enum values or a message of its own, no views into the list.
    auto measures = named_list(values.text("metrics").value_or(""), measure_names, "--metrics");
    if (auto* error = std::get_if<std::string>(&measures)) return *error;
    q.measures = std::get<std::vector<Measure>>(measures);

    const std::string unit = values.text("unit").value_or("h");
    const std::optional<Unit> u = find_named(unit_names, unit);
    if (!u)
        return "argument -u/--unit: invalid choice: " + quoted(unit) + " (choose from " +
               choices_of(unit_names) + ")";
    q.unit = *u;
    if (const auto sort = values.text("sort")) {
        // The sort measure need not be among the chosen ones: `--sort p95 --metrics ticks` passes
        // here.
        q.sort = find_named(measure_names, *sort);
        if (!q.sort)
            return "argument --sort: invalid choice: " + quoted(*sort) + " (choose from " +
                   choices_of(measure_names) + ")";
    }
    if (auto e = parse_selection(values, q)) return *e;

    // Only the presence of a value counts for a flag, not the number stored.
    const bool failed = values.integer("failed").has_value();
    const bool ok = values.integer("ok").has_value();
    if (failed && ok) return std::string("argument --ok: not allowed with argument --failed");
    q.status = failed ? StatusFilter::failed : ok ? StatusFilter::ok : StatusFilter::any;

    // The cast relies on the option being declared positive; a negative number would wrap to a
    // huge row limit.
    if (const auto top = values.integer("top")) q.top = static_cast<size_t>(*top);
    q.totals = values.integer("totals").has_value();
    q.format =
        find_named(format_names, values.text("format").value_or("text")).value_or(Format::text);
    return q;
}

}  // namespace ks::usage
