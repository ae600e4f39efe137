// Charts drawn as inline SVG: bars on round axes, a heat map. Every text is escaped here; the
// colours come from the page's style sheet by class, never from the data.
#pragma once

#include <string>
#include <vector>

namespace ks::report {

struct Bar {
    /// Under (or beside) the bar; may be empty to leave a crowded axis readable.
    std::string label;
    double value = 0;
    /// Shown on hover, as the bar's <title>.
    std::string hover;
};

/// A vertical line across the bars, at a position counted in bars (1.5 is the middle of the
/// second bar).
struct Marker {
    double at = 0;
    std::string label;
};

struct BarChart {
    /// For assistive technology and as the chart's own <title>.
    std::string name;
    /// The value axis's caption (its unit).
    std::string axis;
    std::vector<Bar> bars;
    std::vector<Marker> markers;
    /// The CSS class of the bars: "bar", "bar-alt", "bar-warn".
    std::string bar_class = "bar";
    int width = 720;
    int height = 200;
};

/// Vertical bars from a value axis at the left with round ticks.
std::string vertical_bars(const BarChart& chart);

/// Horizontal bars, their labels at the left, for ranked names.
std::string horizontal_bars(const BarChart& chart);

struct HeatMap {
    std::string name;
    std::vector<std::string> row_labels;
    std::vector<std::string> column_labels;
    /// values[row][column], 0 or more.
    std::vector<std::vector<double>> values;
    /// hovers[row][column].
    std::vector<std::vector<std::string>> hovers;
};

/// Cells shaded by their value against the largest one.
std::string heat_map(const HeatMap& map);

}  // namespace ks::report
