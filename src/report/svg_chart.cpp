// Inline SVG charts.
#include "report/svg_chart.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "report/axis_ticks.hpp"
#include "report/html_escape.hpp"
#include "report/number_format.hpp"

namespace ks::report {

namespace {

/// A coordinate or an attribute number: plain digits (no grouping, which SVG would misread),
/// one decimal by default, finer than a pixel.
std::string coord(double v, int decimals = 1) {
    char buf[64];
    // SVG has no number for NaN or infinity, so those become 0. `std::to_chars` ignores the
    // locale, which keeps the decimal point a point, and it writes no terminating zero, hence the
    // string built up to `r.ptr`.
    const auto r = std::to_chars(buf, buf + sizeof buf, std::isfinite(v) ? v : 0.0,
                                 std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

// Finds the fewest decimals, up to 6, that write the step exactly, so that neighbouring ticks
// don't round to the same text. A step of 20 gives 0; 0.25 becomes 2.5, then 25, and gives 2.
int tick_decimals(double step) {
    int d = 0;
    while (d < 6 && step * std::pow(10.0, d) != std::round(step * std::pow(10.0, d)))
        ++d;
    return d;
}

// Leaves the `<svg>` element open: each chart function appends the closing tag itself. The view
// box equals the size in pixels, so the coordinates are pixels until the style sheet scales the
// chart down.
void open_svg(std::string& out, const std::string& name, int width, int height) {
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" role=\"img\" viewBox=\"0 0 ";
    out += std::to_string(width) + " " + std::to_string(height) + "\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" aria-label=\"";
    append_html(out, name);
    out += "\"><title>";
    append_html(out, name);
    out += "</title>\n";
}

// `y` is the text's baseline, not its top, which is why callers add a few pixels to centre a label
// on a line. Just `text` is escaped; `anchor` and `cls` go in as they are and must be plain
// keywords.
void text_at(std::string& out, double x, double y, std::string_view anchor, std::string_view text,
             std::string_view cls = "label") {
    out += "<text class=\"" + std::string(cls) + "\" x=\"" + coord(x) + "\" y=\"" + coord(y) +
           "\" text-anchor=\"" + std::string(anchor) + "\">";
    append_html(out, text);
    out += "</text>\n";
}

// `extra` is pasted straight after the last attribute, unescaped, so it must begin with a space
// and hold complete attributes. Negative sizes are raised to 0, as SVG doesn't allow them.
void rect(std::string& out, std::string_view cls, double x, double y, double w, double h,
          std::string_view hover, std::string_view extra = {}) {
    out += "<rect class=\"" + std::string(cls) + "\" x=\"" + coord(x) + "\" y=\"" + coord(y) +
           "\" width=\"" + coord(std::max(w, 0.0)) + "\" height=\"" + coord(std::max(h, 0.0)) +
           "\"" + std::string(extra) + "><title>";
    append_html(out, hover);
    out += "</title></rect>\n";
}

void line(std::string& out, std::string_view cls, double x1, double y1, double x2, double y2) {
    out += "<line class=\"" + std::string(cls) + "\" x1=\"" + coord(x1) + "\" y1=\"" + coord(y1) +
           "\" x2=\"" + coord(x2) + "\" y2=\"" + coord(y2) + "\"/>\n";
}

// Starting from 0 means that no bars, or only negative or non-finite ones, give 0. The charts
// divide by the top of the axis made from this, so `round_axis` has to return a top above 0 for it
// too.
double largest(const std::vector<Bar>& bars) {
    double m = 0;
    for (const Bar& b : bars)
        if (std::isfinite(b.value)) m = std::max(m, b.value);
    return m;
}

}  // namespace

// With the default 720 by 200, the margins leave a plot of 644 by 144 pixels. Each bar gets an
// equal slot of that width: 12 bars get about 53.7 pixels each. Elements are appended back to
// front, since SVG paints later ones over earlier ones.
std::string vertical_bars(const BarChart& chart) {
    constexpr double left = 64, right = 12, top = 22, bottom = 34;
    const double plot_w = chart.width - left - right;
    const double plot_h = chart.height - top - bottom;
    const Axis axis = round_axis(largest(chart.bars));
    const int decimals = tick_decimals(axis.step);
    std::string out;
    open_svg(out, chart.name, chart.width, chart.height);
    text_at(out, 4, 12, "start", chart.axis, "axis-name");
    for (const double t : axis.ticks) {
        // SVG's y grows downwards, so values are subtracted from the bottom edge: at the default
        // height, 0 lies at y = 166 and the axis top at y = 22.
        const double y = top + plot_h - t / axis.top * plot_h;
        line(out, "grid", left, y, left + plot_w, y);
        text_at(out, left - 6, y + 4, "end", fixed(t, decimals), "tick");
    }
    const size_t n = chart.bars.size();
    const double slot = n > 0 ? plot_w / static_cast<double>(n) : plot_w;
    // Bars in slots of 6 pixels or less touch, which leaves them their full width. A slot of 10
    // gives a gap of 1.8 and a bar of 8.2, with half the gap on either side.
    const double gap = slot > 6 ? slot * 0.18 : 0;
    // Labels every few bars when they would overlap: about 7 px per character.
    size_t longest = 1;
    for (const Bar& b : chart.bars)
        longest = std::max(longest, b.label.size());
    // For 60 bars in 644 pixels a slot is about 10.7 wide. Labels of 7 characters need 49, and 49
    // / 10.7 rounds up to 5, so bars 0, 5, 10 and so on are labelled.
    const auto every =
        static_cast<size_t>(std::max(1.0, std::ceil(static_cast<double>(longest) * 7 / slot)));
    for (size_t i = 0; i < n; ++i) {
        const Bar& b = chart.bars[i];
        // Non-finite and negative values draw as a bar of no height, which still keeps its slot
        // and label, so later bars don't shift.
        const double v = std::isfinite(b.value) ? std::max(b.value, 0.0) : 0;
        const double h = v / axis.top * plot_h;
        const double x = left + static_cast<double>(i) * slot;
        rect(out, chart.bar_class, x + gap / 2, top + plot_h - h, slot - gap, h, b.hover);
        if (i % every == 0)
            text_at(out, x + slot / 2, top + plot_h + 16, "middle", b.label, "tick");
    }
    line(out, "axis", left, top + plot_h, left + plot_w, top + plot_h);
    for (const Marker& m : chart.markers) {
        // `at` uses the same slots as the bars: with 12 bars, 1.5 gives 64 + 1.5 * 53.7, about
        // 144.5.
        const double x = left + m.at * slot;
        line(out, "marker", x, top - 4, x, top + plot_h);
        text_at(out, x + 3, top + 6, "start", m.label, "marker-label");
    }
    out += "</svg>\n";
    return out;
}

std::string horizontal_bars(const BarChart& chart) {
    constexpr double left = 200, right = 24, top = 40, bottom = 8, row = 20;
    // The height follows from the number of bars, 15 of them giving 40 + 8 + 300 = 348;
    // `chart.height` and `chart.markers` have no effect here.
    const auto height =
        static_cast<int>(top + bottom + row * static_cast<double>(chart.bars.size()));
    const double plot_w = chart.width - left - right;
    const Axis axis = round_axis(largest(chart.bars));
    const int decimals = tick_decimals(axis.step);
    std::string out;
    open_svg(out, chart.name, chart.width, height);
    text_at(out, left, 12, "start", chart.axis, "axis-name");
    const double plot_bottom = height - bottom;
    for (const double t : axis.ticks) {
        const double x = left + t / axis.top * plot_w;
        line(out, "grid", x, top - 4, x, plot_bottom);
        text_at(out, x, top - 8, "middle", fixed(t, decimals), "tick");
    }
    for (size_t i = 0; i < chart.bars.size(); ++i) {
        const Bar& b = chart.bars[i];
        const double y = top + static_cast<double>(i) * row;
        const double v = std::isfinite(b.value) ? std::max(b.value, 0.0) : 0;
        // Long names are cut on the chart; the table beside it holds them whole.
        std::string label = b.label.size() > 28 ? b.label.substr(0, 27) + "\u2026" : b.label;
        text_at(out, left - 6, y + 14, "end", label, "label");
        // The bar is 14 pixels high in its row of 20, with 3 free above and below. The full width
        // of 496, at the default chart width, stands for the axis top.
        rect(out, chart.bar_class, left, y + 3, v / axis.top * plot_w, row - 6, b.hover);
    }
    line(out, "axis", left, top - 4, left, plot_bottom);
    out += "</svg>\n";
    return out;
}

// The label lists set the grid's size, not `values`: 7 row labels and 24 column labels give a
// chart of 696 by 186 pixels.
std::string heat_map(const HeatMap& map) {
    constexpr double left = 40, top = 24, cell_w = 27, cell_h = 22;
    const size_t columns = map.column_labels.size();
    const auto width = static_cast<int>(left + cell_w * static_cast<double>(columns) + 8);
    const auto height =
        static_cast<int>(top + cell_h * static_cast<double>(map.row_labels.size()) + 8);
    double most = 0;
    for (const auto& r : map.values)
        for (const double v : r)
            most = std::max(most, v);
    std::string out;
    open_svg(out, map.name, width, height);
    for (size_t c = 0; c < columns; ++c)
        text_at(out, left + (static_cast<double>(c) + 0.5) * cell_w, top - 8, "middle",
                map.column_labels[c], "tick");
    for (size_t r = 0; r < map.row_labels.size(); ++r) {
        const double y = top + static_cast<double>(r) * cell_h;
        text_at(out, left - 6, y + cell_h / 2 + 4, "end", map.row_labels[r], "tick");
        for (size_t c = 0; c < columns; ++c) {
            // `values` may have fewer rows or shorter rows than there are labels: the absent cells
            // count as 0, and absent hovers below as empty text.
            const double v =
                r < map.values.size() && c < map.values[r].size() ? map.values[r][c] : 0;
            // The floor of 0.08 keeps a cell of 0 faintly visible as part of the grid. Half the
            // largest value gives 0.08 + 0.46 = 0.54, the largest itself 1. When all values are 0,
            // the test avoids 0 / 0.
            const double shade = most > 0 ? 0.08 + 0.92 * v / most : 0.08;
            const std::string hover =
                r < map.hovers.size() && c < map.hovers[r].size() ? map.hovers[r][c] : "";
            // The cell is inset by 1 pixel on each side, leaving 2 between neighbours. Two
            // decimals matter for the opacity: with `coord`'s usual one, close shades would merge.
            rect(out, "heat", left + static_cast<double>(c) * cell_w + 1, y + 1, cell_w - 2,
                 cell_h - 2, hover, " fill-opacity=\"" + coord(shade, 2) + "\"");
        }
    }
    out += "</svg>\n";
    return out;
}

}  // namespace ks::report
