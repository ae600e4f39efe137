// Where the data file lies when no path is given on the command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ks {

/// The data file used when the configuration names no data output directory.
inline constexpr std::string_view default_data_file_path =
    "/opt/kestrovane-datas/report/connections_report.csv";

/// `path` unchanged when given and not empty; otherwise "report/connections_report.csv" under
/// the "datas_output_path" of section "app" in the configuration file at `conf_path` (taken
/// literally: no tilde or variable expansion; an empty value gives the relative path); otherwise,
/// on any failure of the configuration step, default_data_file_path. Prints nothing, never throws.
std::string data_file_path(const std::optional<std::string>& path,
                           const std::string& conf_path) noexcept;

}  // namespace ks
