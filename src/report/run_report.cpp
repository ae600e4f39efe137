// The `report` command from its query to its page.
#include "report/run_report.hpp"

#include <cstdlib>
#include <ctime>
#include <utility>

#include "cli/parser.hpp"
#include "report/atomic_file.hpp"
#include "report/figures.hpp"
#include "report/write_page.hpp"
#include "usage/load_data_file.hpp"

namespace ks::report {

namespace {

int64_t generation_time() {
    // The reproducible-builds convention: a fixed time makes two runs comparable byte for byte.
    if (const char* fixed_time = std::getenv("SOURCE_DATE_EPOCH")) {
        if (const std::optional<int64_t> t = cli::parse_integer(fixed_time); t && *t >= 0)
            return *t;
    }
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace

void run_report(const ReportQuery& query, Output& out) {
    const std::vector<std::string> paths = usage::data_paths(query.selection);
    const KeptColumns kept = wanted_columns();
    // Every table is held until the figures are made: each is read by several questions.
    std::vector<LoadedFile> files;
    for (const std::string& path : paths) {
        LoadedFile file{path, {}, {}};
        file.table = usage::load_data_file(path, kept, file.dropped);
        for (const std::string& w : file.dropped)
            usage::write_warning(w);
        files.push_back(std::move(file));
    }
    const Figures figures = build_figures(query, files);
    files.clear();
    const std::string page = write_page(figures, query, iso_utc(generation_time()));
    if (query.to_stdout()) {
        out.write(page);
    } else {
        write_file_atomically(*query.output, page);
    }
}

}  // namespace ks::report
