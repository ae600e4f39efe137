// The `report` command from its query to its page.
#pragma once

#include "io/output.hpp"
#include "report/report_query.hpp"

namespace ks::report {

/// Loads the query's files once, builds the figures, writes the page to `out` (standard
/// output) or to the -o file, atomically. The generation time is SOURCE_DATE_EPOCH when that
/// is set to a number (reproducible outputs), otherwise now. Throws as usage's run does for
/// the files, and OutputError when the page cannot be written.
void run_report(const ReportQuery& query, Output& out);

}  // namespace ks::report
