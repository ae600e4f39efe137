// The page's frame: head, style sheet, and the sections in order.
#include "report/write_page.hpp"

#include "report/html_escape.hpp"
#include "report/page_parts.hpp"
#include "report/page_style.hpp"
#include "usage/date_hour.hpp"

namespace ks::report {

// Builds the document front to back in one string: the head with its policy and style sheet, then
// each section's function appending its own HTML. The order of those calls is the order on the
// page. `iso_utc` gives the caller the text for `generated`.
std::string write_page(const Figures& figures, const ReportQuery& query,
                       std::string_view generated) {
    std::string out;
    out.reserve(1 << 16);
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // A policy in a meta element governs only what follows it, so it stays ahead of the style
    // sheet.
    out += "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    out += content_security_policy;
    out += "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "<meta name=\"color-scheme\" content=\"light dark\">\n";
    out += "<meta name=\"generator\" content=\"kestrovane-stats " KS_VERSION "\">\n<title>";
    append_html(out, query.title);
    out += "</title>\n<style>";
    // Added unescaped, because browsers don't decode entities inside a style element.
    out += page_style;
    out += "</style>\n</head>\n<body>\n";
    detail::append_header(out, figures, query, generated);
    detail::append_glance(out, figures);
    detail::append_months(out, figures);
    detail::append_top(out, figures);
    detail::append_billing(out, figures);
    detail::append_load(out, figures);
    detail::append_durations(out, figures);
    detail::append_clients_moving(out, figures);
    detail::append_quality(out, figures);
    out += "</body>\n</html>\n";
    return out;
}

std::string iso_utc(int64_t seconds) {
    // C++ division rounds towards zero, so times before 1970 are shifted to round down: -1 gives
    // day -1 and second 86399, that is 23:59:59 on 1969-12-31.
    const int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const int64_t in_day = seconds - days * 86400;
    const usage::CivilDate date = usage::civil_date(days);
    const auto two = [](int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    return std::to_string(date.year) + "-" + two(date.month) + "-" + two(date.day) + "T" +
           two(in_day / 3600) + ":" + two(in_day / 60 % 60) + ":" + two(in_day % 60) + "Z";
}

}  // namespace ks::report
