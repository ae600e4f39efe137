// The `usage` command from its query to its output.
#include "usage/run_usage.hpp"

#include "usage/aggregation.hpp"
#include "usage/load_data_file.hpp"
#include "usage/write.hpp"

namespace ks::usage {

namespace {

Table load_one(const std::string& path, const KeptColumns& kept, Aggregation& aggregation) {
    std::vector<std::string> warnings;
    Table table = load_data_file(path, kept, warnings);
    for (const std::string& w : warnings)
        write_warning(w);
    aggregation.add_dropped(static_cast<int64_t>(warnings.size()));
    return table;
}

}  // namespace

Result answer(const Query& query, const std::vector<Table>& tables) {
    Aggregation aggregation(query);
    for (const Table& table : tables)
        aggregation.add(table);
    return aggregation.finish();
}

void run_usage(const Query& query, Output& out) {
    const std::vector<std::string> paths = data_paths(query);
    const KeptColumns kept = kept_columns(query);
    Aggregation aggregation(query);
    // One table at a time: each is freed before the next is read.
    for (const std::string& path : paths)
        aggregation.add(load_one(path, kept, aggregation));
    const Result result = aggregation.finish();
    for (const std::string& w : result.warnings)
        write_warning(w);
    write_usage(result, query, query.format, out);
}

}  // namespace ks::usage
