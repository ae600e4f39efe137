// Figure attributes and cells shared by the page's sections.
#include "report/page_parts.hpp"

#include "report/html_escape.hpp"
#include "report/number_format.hpp"
#include "usage/date_hour.hpp"
#include "usage/number_text.hpp"

namespace ks::report::detail {

namespace {

std::string_view kind_name(RowKind kind) {
    switch (kind) {
        case RowKind::group:
            return "group";
        case RowKind::other:
            return "other";
        case RowKind::total:
            break;
    }
    return "total";
}

}  // namespace

std::string key_shown(const Grouping& g, const usage::Row& row, size_t k) {
    return usage::key_text(g.query.keys[k], row.keys[k]);
}

void append_figure(std::string& out, const Grouping& g, const usage::Row& row, RowKind kind,
                   usage::Measure measure) {
    out += " data-g=\"" + g.name + "\" data-row=\"" + std::string(kind_name(kind)) + "\"";
    if (kind == RowKind::group) {
        for (size_t k = 0; k < g.query.keys.size() && k < row.keys.size(); ++k) {
            out += " data-k-" + std::string(usage::key_name(g.query.keys[k])) + "=\"";
            append_html(out, key_shown(g, row, k));
            out += "\"";
        }
    }
    out += " data-m=\"" + std::string(usage::measure_name(measure)) + "\" data-v=\"";
    const usage::Cell c = g.cell(row, measure);
    switch (c.kind) {
        case usage::Cell::Kind::count:
            usage::append_count(out, c.count);
            break;
        case usage::Cell::Kind::number:
            usage::append_real(out, c.number);
            break;
        case usage::Cell::Kind::date_hour:
            out += usage::date_hour_text(c.count);
            break;
        case usage::Cell::Kind::none:
            break;
    }
    out += "\"";
}

std::string shown(const Grouping& g, const usage::Row& row, usage::Measure measure) {
    const usage::Cell c = g.cell(row, measure);
    switch (c.kind) {
        case usage::Cell::Kind::count:
            return grouped(c.count);
        case usage::Cell::Kind::date_hour:
            return usage::date_hour_text(c.count) + "h";
        case usage::Cell::Kind::none:
            return "-";
        case usage::Cell::Kind::number:
            break;
    }
    switch (measure) {
        case usage::Measure::failed_pct:
        case usage::Measure::audio_pct:
            return fixed(c.number, 1) + "%";
        default:
            break;
    }
    return fixed(c.number, g.query.unit == usage::Unit::hour ? 2 : 1);
}

void append_figure_cell(std::string& out, const Grouping& g, const usage::Row& row, RowKind kind,
                        usage::Measure measure) {
    out += "<td class=\"n\"";
    append_figure(out, g, row, kind, measure);
    out += ">" + shown(g, row, measure) + "</td>";
}

}  // namespace ks::report::detail
