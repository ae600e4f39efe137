// The `usage` command from its query to its output.
#include "usage/run_usage.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <vector>

#include "load/load_progress.hpp"
#include "load/load_table.hpp"
#include "parallel/by_stretch.hpp"
#include "parallel/run_workers.hpp"
#include "parallel/threads.hpp"
#include "usage/aggregation.hpp"
#include "usage/load_data_file.hpp"
#include "usage/write.hpp"

namespace ks::usage {

namespace {

// At most this many files load at once: each holds its groups until it is merged.
constexpr unsigned files_at_once = 4;

/// Loads the data file at `path` into `aggregation`; its warnings go to `warnings`.
void load_one(const std::string& path, const KeptColumns& kept, unsigned threads,
              bool show_progress, Aggregation& aggregation, std::vector<std::string>& warnings) {
    LoadOptions options = data_file_options(path, kept);
    options.threads = threads;
    options.show_progress = show_progress;
    aggregation.add_file(path, options, warnings);
}

/// Loads every file into `aggregation`, several at once, each with its share of the CPUs: a
/// compressed file, decoded by one thread, then overlaps the others instead of idling the rest.
/// Warnings are written, and the first failure rethrown, in the order of the files, as if they
/// were loaded one after the other.
void load_all(const std::vector<std::string>& paths, const KeptColumns& kept,
              Aggregation& aggregation) {
    const auto finish_file = [&](const std::vector<std::string>& warnings) {
        for (const std::string& w : warnings)
            write_warning(w);
        aggregation.add_dropped(static_cast<int64_t>(warnings.size()));
    };
    // A progress line is for one file at a time.
    const bool progress = progress_line_fits(::isatty(STDERR_FILENO) == 1, std::getenv("TERM"));
    const unsigned at_once =
        progress ? 1 : std::min<unsigned>(files_at_once, worker_count(paths.size()));
    if (at_once <= 1) {
        for (const std::string& path : paths) {
            std::vector<std::string> warnings;
            load_one(path, kept, 0, progress, aggregation, warnings);
            finish_file(warnings);
        }
        return;
    }
    const unsigned threads = std::max(1u, usable_cpus() / at_once);
    std::vector<std::vector<std::string>> warnings(paths.size());
    std::vector<std::exception_ptr> failures(paths.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    run_workers(at_once, [&](unsigned) {
        // Files are taken in order and a failure stops the taking: every file before a failed
        // one loads, so the first failure in order is always seen.
        while (!failed) {
            const size_t i = next++;
            if (i >= paths.size()) return;
            try {
                load_one(paths[i], kept, threads, false, aggregation, warnings[i]);
            } catch (...) {
                failures[i] = std::current_exception();
                failed = true;
            }
        }
    });
    for (size_t i = 0; i < paths.size(); ++i) {
        if (failures[i]) std::rethrow_exception(failures[i]);
        finish_file(warnings[i]);
    }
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
    // Each file's rows are folded as they load; no file's columns are kept.
    load_all(paths, kept, aggregation);
    Result result = aggregation.finish();
    for (const std::string& w : result.warnings)
        write_warning(w);
    write_usage(result, query, query.format, out);
    // An answer of millions of rows is as many small blocks, whose freeing one after another
    // would hold up the end of the run: they are freed on several threads.
    by_stretch<int>(result.rows.size(), 0, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            result.rows[i] = Row();
        return 0;
    });
}

}  // namespace ks::usage
