// Figure attributes and cells shared by the page's sections.
#include "report/page_parts.hpp"

#include "report/html_escape.hpp"
#include "report/number_format.hpp"
#include "usage/date_hour.hpp"
#include "usage/number_text.hpp"

namespace ks::report::detail {

namespace {

// Turns the cells of a grouping into text for the page, in two forms. The data attributes carry
// the value as the number and date helpers of usage write it, along with grouping, row kind, keys
// and measure; the shown text is rounded or grouped for reading. append_figure and append_value
// both end in append_cell_value, so figures from a grouping and single values are marked alike,
// and append_figure_cell joins both forms in one table cell.
std::string_view kind_name(RowKind kind) {
    switch (kind) {
        case RowKind::group:
            return "group";
        case RowKind::other:
            return "other";
        case RowKind::total:
            // Leaves the switch for the return below, which also gives the function a result for a
            // value outside the enumeration.
            break;
    }
    return "total";
}

}  // namespace

// The query's keys and the row's keys run in parallel, so k must be within both.
std::string key_shown(const Grouping& g, const usage::Row& row, size_t k) {
    return usage::key_text(g.query.keys[k], row.keys[k]);
}

namespace {

// Expects an open tag, since it adds attributes only. The attribute data-v is written for each
// kind of cell and is empty for none, so a missing value differs from a 0.
void append_cell_value(std::string& out, usage::Measure measure, const usage::Cell& c) {
    out += " data-m=\"" + std::string(usage::measure_name(measure)) + "\" data-v=\"";
    switch (c.kind) {
        case usage::Cell::Kind::count:
            usage::append_count(out, c.count);
            break;
        case usage::Cell::Kind::number:
            usage::append_real(out, c.number);
            break;
        case usage::Cell::Kind::date_hour:
            // A date with hour travels in the count field as a number and is turned into text
            // here.
            out += usage::date_hour_text(c.count);
            break;
        case usage::Cell::Kind::none:
            break;
    }
    out += "\"";
}

}  // namespace

void append_figure(std::string& out, const Grouping& g, const usage::Row& row, RowKind kind,
                   usage::Measure measure) {
    out += " data-g=\"" + g.name + "\" data-row=\"" + std::string(kind_name(kind)) + "\"";
    // Only a group row has keys of its own to name; other and total are told apart by data-row.
    if (kind == RowKind::group) {
        // Stops at the shorter list, so a row with fewer keys than the query is not read past its
        // end.
        for (size_t k = 0; k < g.query.keys.size() && k < row.keys.size(); ++k) {
            out += " data-k-" + std::string(usage::key_name(g.query.keys[k])) + "=\"";
            append_html(out, key_shown(g, row, k));
            out += "\"";
        }
    }
    append_cell_value(out, measure, g.cell(row, measure));
}

// For a value held by no Grouping; the row is given as total, so there are no keys to write.
void append_value(std::string& out, std::string_view grouping, usage::Measure measure,
                  const usage::Cell& cell) {
    out += " data-g=\"";
    out += grouping;
    out += "\" data-row=\"total\"";
    append_cell_value(out, measure, cell);
}

// The cell's kind decides first; only a real number goes on to the measure and then the unit.
std::string shown_cell(const usage::Cell& c, usage::Measure measure, usage::Unit unit) {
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
    // Hours get two decimals and other units one: 2.5 is shown as 2.50 in hours, else as 2.5.
    return fixed(c.number, unit == usage::Unit::hour ? 2 : 1);
}

std::string shown(const Grouping& g, const usage::Row& row, usage::Measure measure) {
    return shown_cell(g.cell(row, measure), measure, g.query.unit);
}

// The attributes and the text come from the same cell, so the two forms cannot speak of different
// figures.
void append_figure_cell(std::string& out, const Grouping& g, const usage::Row& row, RowKind kind,
                        usage::Measure measure) {
    out += "<td class=\"n\"";
    append_figure(out, g, row, kind, measure);
    out += ">" + shown(g, row, measure) + "</td>";
}

}  // namespace ks::report::detail
