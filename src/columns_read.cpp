// The columns each query reads, as one table.
#include "columns_read.hpp"

#include <array>
#include <initializer_list>
#include <string_view>

#include "connections.hpp"

namespace ks {

namespace {

/// A column a query reads: one named here, the one its option names, or the first column.
enum class Which : uint8_t { named, option, first };

struct Read {
    Which which;
    std::string_view name;  // for Which::named
    Keep what;
    int64_t equal_to = 0;  // for Keep::rows_equal: the number the cells are compared with
};

/// The reads of one command and option value; "*" stands for any other value.
struct QueryReads {
    std::string_view command;
    std::string_view choice;  // the value of -g (connection, infos) or -s (stream)
    std::initializer_list<Read> reads;
};

constexpr Read durations{Which::named, "audio_duration", Keep::values};
constexpr Read option_values{Which::option, {}, Keep::values};

// The first and last connection read only the rows at the ends. The total counts the cells of
// `ip` that are not missing; the failed connections count, among the rows whose `blocks` is 0,
// the cells of the first column that are not missing. `infos` asks for `audio_duration` only to
// make sure it exists. The detail of durations compares the columns of detail_conditions.
const std::array query_reads{
    QueryReads{"connection", "first", {}},
    QueryReads{"connection", "last", {}},
    QueryReads{"connection", "total", {{Which::named, "ip", Keep::missing_cells}}},
    QueryReads{
        "connection",
        "failed",
        {{Which::named, "blocks", Keep::rows_equal, 0}, {Which::first, {}, Keep::missing_cells}}},
    QueryReads{"connection", "*", {option_values}},
    QueryReads{"stream", "server", {durations}},
    QueryReads{"stream", "detail", {durations}},
    QueryReads{"stream", "*", {option_values, durations}},
    QueryReads{"infos", "*", {option_values}},
};

/// Whether `stream -s detail` refuses the options before it selects anything.
bool detail_refused(const Args& args) {
    return (given(args.day) && (!given(args.month) || !given(args.year))) ||
           (given(args.month) && !given(args.year)) || (!given(args.client) && !given(args.year));
}

}  // namespace

KeptColumns columns_read(const Args& args) {
    KeptColumns kept;
    if (!args.command) return kept;
    const std::string& command = *args.command;
    const bool stream = command == "stream";
    const std::optional<std::string>& option = stream ? args.select : args.get;
    // Without a -g, or with a client or year, the connection command only echoes.
    if (!given(option) || (command == "connection" && (given(args.client) || given(args.year))))
        return kept;
    for (const QueryReads& q : query_reads) {
        if (q.command != command || (q.choice != *option && q.choice != "*")) continue;
        for (const Read& r : q.reads) {
            const std::string_view name = r.which == Which::named ? r.name : *option;
            if (r.which == Which::first)
                kept.keep_first(r.what);
            else if (r.what == Keep::rows_equal)
                kept.keep_rows_equal(name, Value::of_integer(r.equal_to));
            else
                kept.keep(name, r.what);
        }
        break;
    }
    if (stream && *option == "detail") {
        if (detail_refused(args)) return KeptColumns();
        for (const auto& [name, value] :
             detail_conditions(args.client, args.year, args.month, args.day))
            kept.keep_rows_equal(name, value);
    }
    return kept;
}

}  // namespace ks
