// The `usage` command from its query to its output.
#include "usage/run_usage.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "connections.hpp"
#include "io/escape_text.hpp"
#include "load/load_progress.hpp"
#include "load/load_table.hpp"
#include "usage/aggregation.hpp"
#include "usage/write.hpp"

namespace ks::usage {

namespace {

void warn(const std::string& text) {
    const std::string line = escape_text(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void load_one(const std::string& path, const KeptColumns& kept, Aggregation& aggregation) {
    struct stat info {};
    // Pipes and FIFOs read to their end here, unlike the other commands; a name that leads
    // nowhere, or to a directory, is still no data file.
    if (path != "-" && (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)))
        throw InvalidFilePathException("Invalid file path: " + escape_text(path));
    LoadOptions options;
    options.kept = kept;
    options.detect_format = true;
    options.allow_stdin = true;
    options.show_progress = progress_line_fits(::isatty(STDERR_FILENO) == 1, std::getenv("TERM"));
    std::vector<std::string> warnings;
    aggregation.add_file(path, options, warnings);
    for (const std::string& w : warnings)
        warn(w);
    aggregation.add_dropped(static_cast<int64_t>(warnings.size()));
}

}  // namespace

Result answer(const Query& query, const std::vector<Table>& tables) {
    Aggregation aggregation(query);
    for (const Table& table : tables)
        aggregation.add(table);
    return aggregation.finish();
}

void run_usage(const Query& query, Output& out) {
    const std::vector<std::string> paths =
        query.files.empty() ? std::vector<std::string>{get_data_file(std::nullopt)} : query.files;
    const KeptColumns kept = kept_columns(query);
    Aggregation aggregation(query);
    // Each file's rows are folded as they load; no file's columns are kept.
    for (const std::string& path : paths)
        load_one(path, kept, aggregation);
    const Result result = aggregation.finish();
    for (const std::string& w : result.warnings)
        warn(w);
    write_usage(result, query, query.format, out);
}

}  // namespace ks::usage
