// The page's opening (what was read, how, when), the figures at a glance, and its closing notes
// on data quality and on how each figure can be asked of `usage`.
#include <utility>

#include "report/html_escape.hpp"
#include "report/number_format.hpp"
#include "report/page_parts.hpp"
#include "usage/date_hour.hpp"
#include "usage/json_string.hpp"

namespace ks::report::detail {

namespace {

using usage::Measure;

// Writes the page's header, its cards of totals and its data quality section as HTML appended to
// one string. Figures appear twice: as text for a reader, and in data attributes that name the
// grouping, row and measure, put there by append_figure and append_value inside a tag left open
// for them. The closing list spells out the query behind each grouping, under the names those
// attributes use, so a figure can be traced to its question. Texts from the query and the files
// are escaped where they are added, while the small helpers take names and ready HTML as they are.
void item(std::string& out, std::string_view name, std::string_view html) {
    out += "<dt>";
    out += name;
    out += "</dt><dd>";
    out += html;
    out += "</dd>\n";
}

/// The filters as a person would say them; "none" when every connection counts.
std::string filters_html(const usage::Query& q) {
    std::string out;
    // Puts a separator before each entry but the first and escapes the value, giving for instance:
    // since 2024-01-01; client ann. Names are fixed words and go in unescaped.
    const auto add = [&](std::string_view name, std::string_view value) {
        if (!out.empty()) out += "; ";
        out += name;
        out += " ";
        append_html(out, value);
    };
    // The bounds are shown by their stored text rather than rebuilt from the parsed value.
    if (q.since) add("since", q.since_text);
    if (q.until) add("until", q.until_text);
    if (q.year) add("year", std::to_string(*q.year));
    if (q.month) add("month", std::to_string(*q.month));
    if (q.day) add("day", std::to_string(*q.day));
    // Each client gets an entry of its own, so several read as client ann; client bob.
    for (const std::string& c : q.clients)
        add("client", c);
    for (const std::string& ip : q.ips)
        add("address", ip);
    return out.empty() ? "none" : out;
}

// Shows one measure of the grouping's total row. The opening tag is left unfinished until
// append_figure has added its attributes; name and note go in unescaped, so they must be valid
// HTML.
void card(std::string& out, std::string_view name, const Grouping& g, Measure m,
          std::string_view note = {}) {
    out += "<div class=\"card\"><div class=\"v\"";
    append_figure(out, g, g.result.total, RowKind::total, m);
    out += ">" + shown(g, g.result.total, m) + "</div><div class=\"k\">";
    out += name;
    out += note;
    out += "</div></div>\n";
}

// The attribute holds the count in plain digits and the cell holds it grouped for reading. A row
// is written even for a count of 0, with a dash where there is no first place.
void quality_row(std::string& out, std::string_view name, const QualityNote& note,
                 std::string_view code) {
    out += "<tr><td>";
    out += name;
    out += "</td><td class=\"n\" data-quality=\"";
    out += code;
    out += "\" data-v=\"" + std::to_string(note.count) + "\">" + grouped(note.count) + "</td><td>";
    if (note.first.empty()) {
        out += "-";
    } else {
        append_html(out, note.first);
    }
    out += "</td></tr>\n";
}

}  // namespace

void append_header(std::string& out, const Figures& f, const ReportQuery& q,
                   std::string_view generated) {
    out += "<header>\n<h1>";
    append_html(out, q.title);
    out += "</h1>\n<dl class=\"meta\">\n";
    // Paths are escaped one by one as the list is built, because item adds its HTML unchanged.
    std::string files;
    for (const std::string& path : f.files) {
        if (!files.empty()) files += ", ";
        files += "<code>";
        append_html(files, path);
        files += "</code>";
    }
    item(out, "Input files", files);
    // The plain number goes into the attribute, so that a program need not undo the digit
    // grouping.
    item(out, "Rows read",
         "<span data-rows-read=\"" + std::to_string(f.rows_read) + "\">" + grouped(f.rows_read) +
             "</span>");
    const usage::Row& total = f.total.result.total;
    std::string first = "<span";
    // Adds attributes to the span opened just above, so the closing bracket can only follow it.
    append_figure(first, f.total, total, RowKind::total, Measure::first);
    first += ">" + shown(f.total, total, Measure::first) + "</span>";
    std::string last = "<span";
    append_figure(last, f.total, total, RowKind::total, Measure::last);
    last += ">" + shown(f.total, total, Measure::last) + "</span>";
    item(out, "First connection", first);
    item(out, "Last connection", last);
    item(out, "Filters", filters_html(q.selection));
    item(out, "Tick length", std::to_string(q.selection.tick) + " s");
    item(out, "Generated",
         "<time datetime=\"" + std::string(generated) + "\">" + std::string(generated) + "</time>");
    // KS_VERSION is joined to the text by the compiler, so it must be defined as a string literal.
    item(out, "Tool", "kestrovane-stats " KS_VERSION);
    out += "</dl>\n</header>\n";
}

void append_glance(std::string& out, const Figures& f) {
    out += "<section id=\"glance\">\n<h2>At a glance</h2>\n<div class=\"cards\">\n";
    card(out, "connections", f.total, Measure::connections);
    card(out, "failed connections", f.total, Measure::failed);
    card(out, "failed share", f.total, Measure::failed_pct);
    card(out, "audio hours", f.total, Measure::audio);
    card(out, "ticks", f.total, Measure::ticks);
    // Counted as the rows of the per-client and per-address answers, which `usage --metrics
    // clients,ips` gives as well.
    const auto count_card = [&](std::string_view name, Measure m, int64_t n) {
        out += "<div class=\"card\"><div class=\"v\"";
        append_value(out, "total", m, usage::Cell{usage::Cell::Kind::count, n, 0});
        out += ">" + grouped(n) + "</div><div class=\"k\">";
        out += name;
        out += "</div></div>\n";
    };
    // The two counts come ready from the figures; nothing is counted here.
    count_card("distinct clients", Measure::clients, f.distinct_clients);
    count_card("distinct IP addresses", Measure::ips, f.distinct_ips);
    out += "</div>\n</section>\n";
}

void append_quality(std::string& out, const Figures& f) {
    out += "<section id=\"quality\">\n<h2>Data quality</h2>\n";
    out +=
        "<table class=\"small\"><thead><tr><th>What</th><th class=\"n\">Count</th>"
        "<th>First</th></tr></thead><tbody>\n";
    // The codes dropped, bad-dates and left-out end up in data-quality and identify the rows
    // whatever their wording.
    quality_row(out, "Lines dropped (wrong number of fields)", f.dropped, "dropped");
    quality_row(out, "Rows without a valid date (left out of dated figures)", f.bad_dates,
                "bad-dates");
    quality_row(out, "Durations missing or not a number (left out of audio figures)", f.left_out,
                "left-out");
    out += "</tbody></table>\n";

    // Each figure's question in `usage` words, so that an operator can check or extend one.
    out += "<details id=\"sources\"><summary>How each figure is computed</summary>\n<ul>\n";
    // The total query with its measures replaced, so the filters stay the same while the question
    // asks for the two distinct counts.
    usage::Query distinct = f.total.query;
    distinct.measures = {Measure::clients, Measure::ips};
    // The name total stands twice, once for the main cards and once for the distinct counts. The
    // entries point into f and at distinct, so both must last through the loop.
    const std::pair<std::string_view, const usage::Query*> questions[] = {
        {"total", &f.total.query},   {"total", &distinct},
        {"months", &f.months.query}, {"clients", &f.clients.query},
        {"ips", &f.ips.query},       {"billing", &f.billing.query},
        {"load", &f.load_query},     {"durations", &f.durations_query},
    };
    for (const auto& [name, query] : questions) {
        // The same words are written in two forms: a JSON array for programs in data-usage, and a
        // shell command to read and copy.
        const std::vector<std::string> words = usage_words(*query);
        std::string json = "[";
        std::string shell = "kestrovane-stats usage";
        for (size_t i = 0; i < words.size(); ++i) {
            if (i > 0) json += ", ";
            usage::append_json_string(json, words[i]);
            shell += " ";
            // Only words made of characters the shell takes literally go unquoted. An empty word
            // must be quoted, or it would vanish from the command.
            const bool plain = words[i].find_first_not_of(
                                   "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                   "-_.,:/") == std::string::npos &&
                               !words[i].empty();
            if (plain) {
                shell += words[i];
            } else {
                shell += "'";
                // A single quote cannot stand inside single quotes, so each one closes the
                // quoting, adds an escaped quote and opens it again: o'neil becomes 'o'\''neil'.
                for (const char c : words[i])
                    shell += c == '\'' ? std::string("'\\''") : std::string(1, c);
                shell += "'";
            }
        }
        json += "]";
        out += "<li data-g=\"";
        out += name;
        out += "\" data-usage=\"";
        // JSON is full of double quotes, which would end the attribute if they were not escaped.
        append_html_exact(out, json);
        out += "\"><code>";
        append_html(out, shell);
        // FILE... is a placeholder, as the query does not hold the paths.
        out += " FILE...</code></li>\n";
    }
    out += "</ul>\n</details>\n</section>\n";
}

}  // namespace ks::report::detail
