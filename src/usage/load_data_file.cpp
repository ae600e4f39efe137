// Loading one data file named on the command line.
#include "usage/load_data_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "connections.hpp"
#include "io/escape_text.hpp"
#include "load/load_progress.hpp"
#include "load/load_table.hpp"

namespace ks::usage {

std::vector<std::string> data_paths(const Query& query) {
    return query.files.empty() ? std::vector<std::string>{get_data_file(std::nullopt)}
                               : query.files;
}

LoadOptions data_file_options(const std::string& path, const KeptColumns& kept) {
    struct stat info {};
    // Pipes and FIFOs read to their end here, unlike the other commands; a name that leads
    // nowhere, or to a directory, is still no data file.
    if (path != "-" && (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)))
        throw InvalidFilePathException("Invalid file path: " + escape_text(path));
    LoadOptions options;
    options.kept = kept;
    options.detect_format = true;
    options.allow_stdin = true;
    return options;
}

Table load_data_file(const std::string& path, const KeptColumns& kept,
                     std::vector<std::string>& warnings) {
    LoadOptions options = data_file_options(path, kept);
    options.show_progress = progress_line_fits(::isatty(STDERR_FILENO) == 1, std::getenv("TERM"));
    return load_table(path, warnings, options);
}

void write_warning(const std::string& text) {
    const std::string line = escape_text(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace ks::usage
