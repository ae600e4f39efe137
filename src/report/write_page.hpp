// The `report` page: one HTML document with its style and charts inline and no script.
#pragma once

#include <string>
#include <string_view>

#include "report/figures.hpp"
#include "report/report_query.hpp"

namespace ks::report {

/// The page's Content-Security-Policy: nothing is fetched, nothing runs, only the inline style
/// sheet and inline images apply.
inline constexpr std::string_view content_security_policy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:";

/// The whole page for `figures`; `generated` is the generation time as written in its header.
std::string write_page(const Figures& figures, const ReportQuery& query,
                       std::string_view generated);

/// `seconds` since 1970 as UTC ISO 8601: 2026-12-18T10:39:33Z.
std::string iso_utc(int64_t seconds);

}  // namespace ks::report
