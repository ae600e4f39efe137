// The `report` command from its query to its page.
#include "report/run_report.hpp"

#include <cstdlib>
#include <ctime>
#include <utility>

#include "cli/parser.hpp"
#include "report/atomic_file.hpp"
#include "report/figures.hpp"
#include "report/page_fold.hpp"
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
    const Figures figures =
        build_figures(query, fold_files(query.selection, usage::data_paths(query.selection)));
    const std::string page = write_page(figures, query, iso_utc(generation_time()));
    if (query.to_stdout()) {
        out.write(page);
    } else {
        write_file_atomically(*query.output, page);
    }
}

}  // namespace ks::report
