// The page's one style sheet: light and dark schemes, and A4 print without cut charts.
#pragma once

#include <string_view>

namespace ks::report {

// Holds the page's CSS as one raw string, which `write_page` puts between its style tags as it
// stands. The colours are custom properties on `:root`. The dark scheme redefines the same ten
// names, so a new colour needs a value in both places. The `svg` rules are the other half of the
// chart code, which writes class names such as `bar`, `grid`, `tick` and `heat` and no colours, so
// a class renamed on one side loses its look. The print rules drop the width limit and the
// scrolling boxes, and ask the browser to keep figures, cards and charts on one sheet.
inline constexpr std::string_view page_style = R"css(
:root { color-scheme: light dark; --fg: #1d232a; --bg: #ffffff; --muted: #5c6670;
  --grid: #d8dee4; --card: #f4f6f8; --bar: #2f6db5; --alt: #1f8a70; --warn: #c2482b;
  --heat: #2f6db5; --mark: #8a3ffc; }
@media (prefers-color-scheme: dark) {
  :root { --fg: #e4e9ee; --bg: #111418; --muted: #9aa5b1; --grid: #2d343c; --card: #1b2026;
    --bar: #5b9be6; --alt: #3cc19c; --warn: #f07a5c; --heat: #6aa8ff; --mark: #b48cff; }
}
* { box-sizing: border-box; }
body { margin: 0 auto; max-width: 1120px; padding: 24px; color: var(--fg); background: var(--bg);
  font: 14px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; }
h1 { font-size: 1.6em; margin: 0 0 .4em; }
h2 { font-size: 1.2em; margin: 0 0 .6em; border-bottom: 1px solid var(--grid); padding-bottom: .2em; }
section { margin: 28px 0; }
dl.meta { display: grid; grid-template-columns: max-content 1fr; gap: 2px 16px; margin: 0; }
dl.meta dt { color: var(--muted); }
dl.meta dd { margin: 0; overflow-wrap: anywhere; }
.cards { display: grid; grid-template-columns: repeat(auto-fill, minmax(160px, 1fr)); gap: 12px; }
.card { background: var(--card); border-radius: 6px; padding: 10px 12px; break-inside: avoid; }
.card .v { font-size: 1.5em; font-weight: 600; font-variant-numeric: tabular-nums; }
.card .k { color: var(--muted); font-size: .9em; }
.pair { display: flex; flex-wrap: wrap; gap: 20px; align-items: flex-start; }
figure { margin: 0; break-inside: avoid; page-break-inside: avoid; max-width: 100%; }
figcaption { color: var(--muted); font-size: .9em; margin-bottom: 4px; }
svg.chart { max-width: 100%; height: auto; display: block; }
svg .grid { stroke: var(--grid); stroke-width: 1; }
svg .axis { stroke: var(--muted); stroke-width: 1; }
svg .tick, svg .label, svg .axis-name, svg .marker-label { fill: var(--fg); font-size: 11px; }
svg .axis-name { fill: var(--muted); }
svg .bar { fill: var(--bar); }
svg .bar-alt { fill: var(--alt); }
svg .bar-warn { fill: var(--warn); }
svg .heat { fill: var(--heat); }
svg .marker { stroke: var(--mark); stroke-width: 2; stroke-dasharray: 4 3; }
svg .marker-label { fill: var(--mark); font-weight: 600; }
table { border-collapse: collapse; font-variant-numeric: tabular-nums; font-size: .92em; }
th, td { padding: 3px 8px; border-bottom: 1px solid var(--grid); text-align: left; vertical-align: top; }
td.n, th.n { text-align: right; white-space: nowrap; }
tr.sum td, tr.sum th { font-weight: 600; border-top: 2px solid var(--muted); }
td.sum, th.sum { font-weight: 600; }
.scroll { overflow-x: auto; max-width: 100%; }
.muted { color: var(--muted); }
.names { columns: 3 14em; margin: 0; padding-left: 1.2em; }
code { font-size: .92em; overflow-wrap: anywhere; }
@media print {
  @page { size: A4; margin: 12mm; }
  body { max-width: none; padding: 0; font-size: 9.5pt; }
  section { break-inside: auto; }
  figure, .card, table.small, svg.chart { break-inside: avoid; page-break-inside: avoid; }
  h2 { break-after: avoid; page-break-after: avoid; }
  .scroll { overflow: visible; }
  details { display: block; }
}
)css";

}  // namespace ks::report
