// Where the data file lies when no path is given on the command line.
#include "config/data_file_path.hpp"

#include "config/ini_reader.hpp"

namespace ks {

std::string data_file_path(const std::optional<std::string>& path,
                           const std::string& conf_path) noexcept {
    if (path && !path->empty()) return *path;
    const std::optional<std::string> output_dir =
        read_ini_value(conf_path, "app", "datas_output_path");
    if (!output_dir) return std::string(default_data_file_path);
    constexpr std::string_view under_output_dir = "report/connections_report.csv";
    if (output_dir->empty()) return std::string(under_output_dir);
    std::string joined = *output_dir;
    if (joined.back() != '/') joined += '/';
    joined += under_output_dir;
    return joined;
}

}  // namespace ks
