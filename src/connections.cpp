// The connection table's loading, echo and queries.
#include "connections.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "args.hpp"
#include "cell_numbers.hpp"
#include "config/data_file_path.hpp"
#include "data_process.hpp"
#include "error.hpp"
#include "io/escape_text.hpp"
#include "load/load_progress.hpp"
#include "load/load_table.hpp"
#include "print/echo.hpp"
#include "print/text_form.hpp"
#include "table/group_by.hpp"
#include "table/require_column.hpp"

namespace ks {

namespace {

/// load_table, with the failures that do not name the file themselves (memory running out, a
/// library that cannot be loaded) turned into a DataFileError that does.
Table load_or_explain(const std::string& data, std::vector<std::string>& warnings,
                      const LoadOptions& options) {
    try {
        return load_table(data, warnings, options);
    } catch (const Error&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw DataFileError(escape_text(data) + ": not enough memory to load the data file");
    } catch (const std::exception& failure) {
        // A thread that cannot start for want of memory (or of the process limit) says EAGAIN.
        const auto* system = dynamic_cast<const std::system_error*>(&failure);
        if (system != nullptr && system->code() == std::errc::resource_unavailable_try_again)
            throw DataFileError(escape_text(data) +
                                ": not enough memory to start the threads that load the data file");
        throw DataFileError(escape_text(data + ": " + failure.what()));
    }
}

Table load_checked(const std::string& data, const KeptColumns& kept) {
    struct stat info {};
    if (::stat(data.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        throw InvalidFilePathException("Invalid file path: " + escape_text(data));
    std::vector<std::string> warnings;
    LoadOptions options;
    options.kept = kept;
    // A progress line is for a person watching a terminal that can redraw it, never for a pipe,
    // a file or a dumb terminal.
    options.show_progress = progress_line_fits(::isatty(STDERR_FILENO) == 1, std::getenv("TERM"));
    Table table = load_or_explain(data, warnings, options);
    // Warnings go out as soon as the file is read, ahead of the echo; what they quote from the
    // data is escaped already, and escaping again changes nothing.
    for (const std::string& w : warnings) {
        const std::string line = escape_text(w) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    return table;
}

/// A text cell in single quotes. A backslash or a single quote in the text is preceded by a
/// backslash, so a reader can tell where the text ends and which escapes are the tool's own.
std::string quoted(std::string_view text) {
    std::string marked;
    marked.reserve(text.size());
    for (const char c : text) {
        if (c == '\\' || c == '\'') marked.push_back('\\');
        marked.push_back(c);
    }
    return "'" + escape_text(marked) + "'";
}

std::string row_list(const Table& t, size_t row) {
    std::string out = "[";
    for (size_t i = 0; i < t.columns.size(); ++i) {
        if (i > 0) out += ", ";
        const Value v = t.columns[i].value_at(row);
        out += v.kind == Value::Kind::text ? quoted(v.text) : text_form(v);
    }
    return out + "]";
}

std::string date_text(const Table& t, size_t row) {
    if (t.columns.size() < 4) {
        throw MissingColumnError(escape_text(t.source) + ": the data file has " +
                                 std::to_string(t.columns.size()) +
                                 " columns; the date of a connection needs year, month, day and "
                                 "hour as its first four");
    }
    const std::string month = text_form(t.columns[1].value_at(row));
    // A month of one character gets its leading zero; 10 to 12 already have two digits.
    return text_form(t.columns[0].value_at(row)) + (month.size() == 1 ? "-0" : "-") + month + "-" +
           text_form(t.columns[2].value_at(row)) + " " + text_form(t.columns[3].value_at(row));
}

/// Written at once, while standard output is still buffered: on a terminal the warning stands
/// after those of the load and before the answers it concerns.
void warn(const std::optional<std::string>& warning) {
    if (warning) std::fprintf(stderr, "%s\n", warning->c_str());
}

void require_rows(const Table& t) {
    if (t.rows == 0)
        throw DataFileError(escape_text(t.source) +
                            ": the data file holds no connections, only its header line");
}

}  // namespace

std::string get_data_file(const std::optional<std::string>& path) {
    return data_file_path(path, std::string(conf_file_path));
}

Connections::Connections(const std::string& data, Output& out, const KeptColumns& kept)
    : df(load_checked(data, kept)), out_(out) {
    out_.print(echo_table(df));
}

std::string Connections::get_the_first_connection() {
    require_rows(df);
    out_.print(row_list(df, 0));
    out_.print("The first connection: \n");
    return date_text(df, 0);
}

std::string Connections::get_the_last_connection() {
    require_rows(df);
    out_.print("The last connection: \n");
    return date_text(df, df.rows - 1);
}

Selection Connections::get_number_all_connections() {
    out_.print("The total connections since the star:\n");
    return Selection{&require_column(df, "ip"), std::nullopt};
}

std::string Connections::get_number_connections_per_select(std::string_view select) {
    out_.print("Number of connections per " + std::string(select) + ":\n");
    std::string text;
    for (const ValueCount& v : count_values(require_column(df, select)))
        text += text_form(v.value) + " ==> " + text_form_integer(v.count) + "\n";
    return text;
}

TableSelection Connections::get_number_unreestablished_connections() {
    out_.print("Number of unreestablished connections:\n");
    const Column& blocks = require_column(df, "blocks");
    warn(read_as_text_warning(blocks, "no row counts as failed"));
    return TableSelection{&df, select_rows(df.rows, {{&blocks, Value::of_integer(0)}})};
}

Selection StreamDuration::stream_duration() {
    const Column& durations = require_column(df, "audio_duration");
    warn(left_out_warning(durations));
    return Selection{&durations, std::nullopt};
}

DurationGroups StreamDuration::stream_duration_per_select(std::string_view select) {
    out_.print("The duration of the stream transcribed per " + std::string(select) + ":\n");
    const Column& keys = require_column(df, select);
    const Column& durations = require_column(df, "audio_duration");
    warn(left_out_warning(durations));
    return DurationGroups(keys, durations);
}

std::vector<std::pair<std::string_view, Value>> detail_conditions(
    const std::optional<std::string>& client, const std::optional<int64_t>& year,
    const std::optional<int64_t>& month, const std::optional<int64_t>& day) {
    const auto number = [](const std::optional<int64_t>& o) {
        return o ? Value::of_integer(*o) : Value();
    };
    const Value c = client ? Value::of_text(*client) : Value();
    const Value y = number(year), m = number(month), d = number(day);
    if (given(client)) {
        if (!given(year) && !given(month) && !given(day)) return {{"client", c}};
        if (given(year) && !given(month) && !given(day)) return {{"client", c}, {"year", y}};
        if (given(year) && given(month) && !given(day))
            return {{"client", c}, {"year", y}, {"month", m}};
        return {{"client", c}, {"year", y}, {"month", m}, {"day", d}};
    }
    if (given(year) && !given(month) && !given(day)) return {{"year", y}};
    if (given(year) && given(month) && !given(day)) return {{"year", y}, {"month", m}};
    return {{"year", y}, {"month", m}, {"day", d}};
}

Selection StreamDuration::get_detail_per_select(const std::optional<std::string>& client,
                                                const std::optional<int64_t>& year,
                                                const std::optional<int64_t>& month,
                                                const std::optional<int64_t>& day) {
    const Column& durations = require_column(df, "audio_duration");
    const auto shown = [](const Value& v) {
        return v.kind == Value::Kind::missing ? std::string("None") : text_form(v);
    };
    // The heading names the compared values: the client, then the date from the day up.
    std::vector<Condition> conditions;
    std::string heading = "The duration of the stream transcribed";
    std::string date;
    for (const auto& [name, value] : detail_conditions(client, year, month, day)) {
        conditions.push_back({&require_column(df, name), value});
        if (name == "client")
            heading += " for " + shown(value);
        else
            date = shown(value) + (date.empty() ? "" : "/") + date;
    }
    if (!date.empty()) heading += " in " + date;
    heading += ":";
    std::vector<size_t> rows = select_rows(df.rows, conditions);
    out_.print(heading);
    warn(left_out_warning(durations));
    return Selection{&durations, std::move(rows)};
}

void DataInfos::show_data_categories(std::string_view select) {
    // The duration column is asked for first: a file lacking both is told of that one.
    require_column(df, "audio_duration");
    const Groups groups(require_column(df, select), GroupOrder::ascending);
    out_.print(std::string(select) + " list:\n");
    for (const Value& key : groups.keys())
        out_.print("=> " + text_form(key));
}

}  // namespace ks
