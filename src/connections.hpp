// Locating and loading the data file, and the queries of the three commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "io/output.hpp"
#include "table/kept_columns.hpp"
#include "table/selection.hpp"
#include "table/table.hpp"

namespace ks {

/// The server's configuration file, read only to find the data file.
inline constexpr std::string_view conf_file_path = "/usr/local/kestrovane-server/conf/config.conf";

/// The data file to load: `path` when given and not empty, otherwise the one under the
/// configuration's "datas_output_path", otherwise the fixed default. Never fails, prints nothing.
std::string get_data_file(const std::optional<std::string>& path);

/// What the detail selection of durations compares, in order: a column name and the value its
/// cells must equal, for the options given among client, year, month and day (a 0 or an empty
/// text counts as not given; a compared option that is absent is a missing value, equal to no
/// cell). Texts are views into `client`.
std::vector<std::pair<std::string_view, Value>> detail_conditions(
    const std::optional<std::string>& client, const std::optional<int64_t>& year,
    const std::optional<int64_t>& month, const std::optional<int64_t>& day);

/// The loaded connection table and the connection queries. Each query prints its heading to the
/// output first and returns its result for the caller to print.
class Connections {
  public:
    /// Loads the data file at `data`, keeping `kept` of its columns, and echoes it to `out`;
    /// dropped over-long lines are reported on the error stream. Throws InvalidFilePathException
    /// when `data` is not a regular file (links followed), DataFileError when it cannot be read
    /// or parsed. A query that reads more than was kept throws InternalError.
    Connections(const std::string& data, Output& out, const KeptColumns& kept = KeptColumns::all());

    /// Prints the first row as a list and its heading; returns the first row's date text.
    /// Throws DataFileError on a table without rows, MissingColumnError with fewer than four
    /// columns.
    std::string get_the_first_connection();
    /// Prints its heading; returns the last row's date text.
    std::string get_the_last_connection();
    /// Prints its heading; returns the `ip` column.
    Selection get_number_all_connections();
    /// Prints its heading; returns one line "value ==> count" per distinct value of the column
    /// `select`, most frequent first, equal counts in order of first appearance.
    std::string get_number_connections_per_select(std::string_view select);
    /// Prints its heading; returns the rows whose `blocks` cell equals 0. A `blocks` column read
    /// as text, where no cell equals 0, is told of on the error stream (read_as_text_warning).
    TableSelection get_number_unreestablished_connections();

    /// The loaded table; never changed after loading.
    const Table df;

  protected:
    Output& out_;
};

/// Audio duration queries. Each one that hands on durations tells on the error stream how many
/// the statistics will leave out as not numbers, and where the first stands (left_out_warning).
class StreamDuration : public Connections {
  public:
    using Connections::Connections;

    /// The whole `audio_duration` column.
    Selection stream_duration();
    /// Prints its heading, then groups the durations by the column `select`.
    DurationGroups stream_duration_per_select(std::string_view select);
    /// The durations of the rows that equal the given client and date parts, after printing the
    /// heading that names them. Throws MissingColumnError, before the heading, when a column the
    /// selection reads is absent.
    Selection get_detail_per_select(const std::optional<std::string>& client,
                                    const std::optional<int64_t>& year,
                                    const std::optional<int64_t>& month,
                                    const std::optional<int64_t>& day);
};

/// The categories found in the data.
class DataInfos : public Connections {
  public:
    using Connections::Connections;

    /// Prints "<select> list:" and one "=> key" line per distinct value of the column `select`,
    /// ascending.
    void show_data_categories(std::string_view select);
};

}  // namespace ks
