#!/usr/bin/env python3
"""Reads `report` pages back with Python's HTML parser and checks them against `usage --format
json`: every figure that names its question (data-g) equals that question's answer, the billing
table adds up, and the page keeps its promises (no script, the CSP, data texts escaped, a valid
page for an empty selection, an old report left intact by a failed run).
Usage: page_read_back_test.py BINARY SOURCE_DIR"""
import datetime
import json
import math
import os
import pty
import random
import subprocess
import sys
import tempfile
import threading
from html.parser import HTMLParser

BINARY, SOURCE_DIR = sys.argv[1], sys.argv[2]
EXAMPLE = os.path.join(SOURCE_DIR, "examples", "connections_report.csv")
CSP = "default-src 'none'; style-src 'unsafe-inline'; img-src data:"
EPOCH = 1766052000
SECTIONS = ["glance", "months", "top", "billing", "load", "durations", "clients-moving", "quality"]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def visible(text):
    """The page's form of a data text: control characters shown as the terminal shows them."""
    out = []
    for ch in text:
        code = ord(ch)
        if code < 0x20 or code == 0x7F or 0x80 <= code <= 0x9F:
            out.append({"\n": "\\n", "\t": "\\t", "\r": "\\r"}.get(ch, "\\x%02x" % code))
        else:
            out.append(ch)
    return "".join(out)


def run_report(args, cwd=None):
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH))
    return subprocess.run([BINARY, "report", "-o", "-"] + args, capture_output=True, env=env,
                          cwd=cwd)


def usage_json(args):
    done = subprocess.run([BINARY, "usage", "--format", "json"] + args, capture_output=True)
    if done.returncode != 0:
        raise SystemExit(f"usage {args} ended with {done.returncode}: {done.stderr!r}")
    return json.loads(done.stdout)


class Page(HTMLParser):
    """What a test reads of a page: its elements, texts, figures and questions."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.tags = []            # (tag, attrs dict)
        self.texts = []           # every text node
        self.stack = []
        self.figures = []         # attrs of every element with data-m
        self.sources = []         # (grouping, words)
        self.billing = []         # (row kind, [(column, measure, value)])
        self.bins = []
        self.quality = {}
        self.names = {}           # "new"/"stopped" -> [names]
        self.rects_without_title = 0
        self._open_rect = None
        self.feed(text)
        self.close()

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags.append((tag, a))
        if tag not in ("meta", "br", "line", "rect"):
            self.stack.append((tag, a))
        if tag == "rect":
            self._open_rect = True
            self.stack.append((tag, a))
        if tag == "title" and self.stack and self.stack[-2:-1] and self.stack[-2][0] == "rect":
            self._open_rect = False
        if "data-m" in a:
            self.figures.append(a)
            cell = next((s for s in reversed(self.stack) if "data-b-col" in s[1]), None)
            if cell and self.billing:
                self.billing[-1][1].append((cell[1]["data-b-col"], a["data-m"], a["data-v"]))
        if "data-usage" in a:
            self.sources.append((a["data-g"], json.loads(a["data-usage"])))
        if tag == "tr" and "data-b" in a:
            self.billing.append((a["data-b"], []))
        if "data-bin" in a:
            self.bins.append(int(a["data-v"]))
        if "data-quality" in a:
            self.quality[a["data-quality"]] = int(a["data-v"])
        if "data-clients" in a:
            self.names[a["data-clients"]] = []

    def handle_endtag(self, tag):
        if tag == "rect" and self._open_rect:
            self.rects_without_title += 1
        if tag == "rect":
            self._open_rect = None
        while self.stack:
            open_tag = self.stack.pop()[0]
            if open_tag == tag:
                break

    def handle_data(self, data):
        self.texts.append(data)
        if self.stack and self.stack[-1][0] == "li":
            lists = [s for s in self.stack if s[0] == "ul" and "data-clients" in s[1]]
            if lists:
                self.names[lists[-1][1]["data-clients"]].append(data)


def number(text):
    if text == "":
        return None
    try:
        return int(text)
    except ValueError:
        pass
    try:
        return float(text)
    except ValueError:
        return text


def close(a, b):
    if isinstance(a, float) or isinstance(b, float):
        return a is not None and b is not None and math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-9)
    return a == b


def read_page(args, where):
    done = run_report(args)
    check(done.returncode == 0, f"{where}: status {done.returncode}, {done.stderr!r}")
    try:
        text = done.stdout.decode("utf-8")
    except UnicodeDecodeError as e:
        failures.append(f"{where}: the page is not UTF-8: {e}")
        text = done.stdout.decode("utf-8", "replace")
    return text, Page(text)


def check_promises(page, text, where):
    """What every page holds whatever its data."""
    metas = [a for t, a in page.tags if t == "meta" and a.get("http-equiv") == "Content-Security-Policy"]
    check(len(metas) == 1 and metas[0].get("content") == CSP, f"{where}: CSP meta {metas}")
    for tag, attrs in page.tags:
        check(tag not in ("script", "img", "iframe", "object", "embed", "link", "base", "form"),
              f"{where}: a <{tag}> element")
        for name, value in attrs.items():
            check(not name.startswith("on"), f"{where}: an event attribute {name} on <{tag}>")
            check(name != "style", f"{where}: a style attribute on <{tag}>")
            if name in ("href", "src", "action", "xlink:href"):
                failures.append(f"{where}: <{tag} {name}={value!r}> may fetch something")
    ids = [a.get("id") for t, a in page.tags if t == "section"]
    check(ids == SECTIONS, f"{where}: sections {ids}")
    check(page.rects_without_title == 0, f"{where}: {page.rects_without_title} bars without <title>")
    # A table beside each chart, for readers that cannot see it.
    for section in SECTIONS[1:]:
        start = text.index(f'<section id="{section}"')
        body = text[start:text.index("</section>", start)]
        if "<svg" in body:
            check("<table" in body, f"{where}: section {section} has a chart and no table")
    stamp = datetime.datetime.fromtimestamp(EPOCH, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    check(stamp in text, f"{where}: generation time {stamp} not in the page")


def expected_figures(page, files, top):
    """Every figure each of the page's questions answers, by grouping, row, keys and measure."""
    expected, other = {}, {}
    for name, words in page.sources:
        doc = usage_json(words + files)
        keys = doc["query"]["by"]
        for row in doc["rows"] if keys else []:
            key = tuple(sorted((k, visible(row[k])) for k in keys))
            for m in doc["query"]["metrics"]:
                expected[(name, "group", key, m)] = row[m]
        for m in doc["query"]["metrics"]:
            expected[(name, "total", (), m)] = doc["total"][m]
        if name in ("clients", "ips"):
            with_top = usage_json(words + files + ["--top", str(top)])
            for m in doc["query"]["metrics"]:
                other[(name, m)] = with_top["other"][m] if with_top["other"] else None
    return expected, other


def check_figures(page, files, top, where):
    expected, other = expected_figures(page, files, top)
    seen = 0
    for a in page.figures:
        if "data-g" not in a:
            continue
        name, row, m = a["data-g"], a["data-row"], a["data-m"]
        value = number(a["data-v"])
        if row == "other":
            check(close(value, other.get((name, m))),
                  f"{where}: {name} (other) {m} is {value}, usage says {other.get((name, m))}")
            seen += 1
            continue
        keys = tuple(sorted((k[7:], v) for k, v in a.items() if k.startswith("data-k-")))
        key = (name, row, keys, m)
        if key not in expected:
            # A weekday and hour without connections has no usage row.
            check(name == "load" and value == 0, f"{where}: no usage figure for {key} = {value}")
            continue
        check(value == expected[key], f"{where}: {key} is {value}, usage says {expected[key]}")
        seen += 1
    check(seen > 0, f"{where}: no figure read back")


def check_billing(page, where):
    def cells(kind):
        return [c for k, c in page.billing if k == kind]

    def figure(row, column, measure):
        return next(number(v) for c, m, v in row if c == column and m == measure)

    totals = cells("total")
    check(len(totals) == 1, f"{where}: {len(totals)} billing total rows")
    if len(totals) != 1:
        return
    total = totals[0]
    columns = [c for c, m, v in total if m == "audio" and c != "total"]
    lines = cells("client") + cells("other")
    for measure in ("audio", "ticks"):
        for row in lines + [total]:
            check(close(sum(figure(row, c, measure) for c in columns) + 0.0,
                        figure(row, "total", measure) + 0.0),
                  f"{where}: a billing row's {measure} does not add up to its total")
        for c in columns + ["total"]:
            check(close(sum(figure(row, c, measure) for row in lines) + 0.0,
                        figure(total, c, measure) + 0.0),
                  f"{where}: billing column {c} {measure} does not add up to its total")


def check_against_usage(args, files, where, top=15):
    text, page = read_page(args + files, where)
    check_promises(page, text, where)
    check_figures(page, files, top, where)
    check_billing(page, where)
    totals = usage_json(["--metrics", "connections,audio"] + args_filters(args) + files)
    check(sum(page.bins) == totals["total"]["connections"] - totals["left_out_durations"],
          f"{where}: the histogram counts {sum(page.bins)} durations")
    return text, page


def args_filters(args):
    """The filter words of a report command line (without --top, --months, --title)."""
    out, i = [], 0
    while i < len(args):
        if args[i] in ("--top", "--months", "--title"):
            i += 2
            continue
        out.append(args[i])
        i += 1
    return out


# The example data, whole and through each filter.
for args, top in (
    ([], 15),
    (["--top", "3", "--months", "6"], 3),
    (["--since", "2023-01", "--until", "2025-06", "--top", "4"], 4),
    (["-y", "2024", "-m", "6"], 15),
    (["-c", "atlas-coroeil", "-c", "MedScribe Desk", "-t", "30"], 15),
    (["--ip", "195.51.95.162"], 15),
):
    check_against_usage(args, [EXAMPLE], "example " + " ".join(args), top)

HOSTILE_NAME = "<img src=x onerror=alert(1)>"
CONTROL_NAME = "esc\x1b[31mred"
HEADER = "year,month,day,hour,client,ip,blocks,audio_duration\n"
# Clients over three months: steady (every month), fresh (only the last: new), gone (the first
# two: stopped), once (the first only: neither). A dropped line, a row without a valid date and
# a duration that is not a number each show in the data-quality notes.
ROWS = [
    "2026,1,5,9,steady,10.0.0.1,3,60",
    "2026,1,6,10,gone,10.0.0.2,0,",
    "2026,1,7,11,once,10.0.0.3,4,30.5",
    "2026,1,8,12,\"" + HOSTILE_NAME + "\",10.0.0.4,2,1200",
    "2026,2,5,9,steady,10.0.0.1,3,61",
    "2026,2,6,10,gone,10.0.0.2,5,100",
    "2026,2,9,10,\"a\"\"b'c & d\",10.0.0.5,5,7",
    "2026,2,9,10,extra,field,1,2,3",
    "2026,13,9,10,steady,10.0.0.1,5,7",
    "2026,3,5,9,steady,10.0.0.1,3,62",
    "2026,3,5,10,fresh,10.0.0.6,3,x",
    "2026,3,5,11," + CONTROL_NAME + ",10.0.0.7,1,3600",
    "2026,3,6,11,\"" + HOSTILE_NAME + "\",10.0.0.4,2,5",
]

with tempfile.TemporaryDirectory() as tmp:
    hostile = os.path.join(tmp, "hostile.csv")
    with open(hostile, "w", encoding="utf-8") as f:
        f.write(HEADER + "\n".join(ROWS) + "\n")
    where = "hostile data"
    text, page = check_against_usage(["--top", "2"], [hostile], where, top=2)
    joined = "".join(page.texts)
    check(HOSTILE_NAME in joined, f"{where}: the injected name is not shown as text")
    check("a\"b'c & d" in joined, f"{where}: the name with quotes is not shown as text")
    check(visible(CONTROL_NAME) in joined and "\x1b" not in text,
          f"{where}: the escape character is not made visible")
    check(HOSTILE_NAME not in text, f"{where}: the injected name stands unescaped in the page")
    check(page.names.get("new") == [visible(CONTROL_NAME), "fresh"],
          f"{where}: new clients {page.names.get('new')}")
    check(page.names.get("stopped") == ["a\"b'c & d", "gone"],
          f"{where}: stopped clients {page.names.get('stopped')}")
    check(page.quality == {"dropped": 1, "bad-dates": 1, "left-out": 2},
          f"{where}: data quality {page.quality}")
    check("Skipping line 9: expected 8 fields, saw 9" in joined, f"{where}: first dropped line")
    # The row of month 13 is the eighth row of the table, on line 10 past the dropped line 9.
    check("line 10 of " + hostile in joined, f"{where}: first row without a date")
    check("line 3 of " + hostile in joined, f"{where}: first duration left out")

    # A title from the command line is escaped too, bytes that are not UTF-8 made visible.
    done = subprocess.run([BINARY.encode(), b"report", b"-o", b"-", b"--title",
                           b"<b>\"Q1\" & 'Q2'</b>\xff\x07", hostile.encode()], capture_output=True)
    check(done.returncode == 0, f"title: status {done.returncode}")
    try:
        title_page = Page(done.stdout.decode("utf-8"))
        titles = [t for t in title_page.texts if "Q1" in t]
        check(titles and all(t == "<b>\"Q1\" & 'Q2'</b>\\xff\\x07" for t in titles),
              f"title: shown as {titles}")
        check(not any(t == "b" for t, a in title_page.tags), "title: made a <b> element")
    except UnicodeDecodeError as e:
        failures.append(f"title: the page is not UTF-8: {e}")

    # Several files read as one table, their columns matched by name.
    with open(EXAMPLE, encoding="utf-8") as f:
        lines = f.read().splitlines()
    first, second = os.path.join(tmp, "first.csv"), os.path.join(tmp, "second.csv")
    with open(first, "w", encoding="utf-8") as f:
        f.write("\n".join(lines[:120]) + "\n")
    names = lines[0].split(",")
    order = [names.index(n) for n in reversed(names)]
    with open(second, "w", encoding="utf-8") as f:
        for line in [lines[0]] + lines[120:]:
            cells = line.split(",")
            f.write(",".join(cells[i] for i in order) + "\n")
    check_against_usage(["--top", "5"], [first, second], "two files", top=5)

    # Standard input reads as the file does: the same page but for the file's name.
    with open(EXAMPLE, "rb") as f:
        piped = subprocess.run([BINARY, "report", "-o", "-", "-"], stdin=f, capture_output=True,
                               env=dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH))).stdout
    named = run_report([EXAMPLE]).stdout
    check(piped.replace(b"<code>-</code>", b"") == named.replace(
        b"<code>" + EXAMPLE.encode() + b"</code>", b"") and len(piped) > 1000,
          "standard input gives another page than the file")

    # Months without rows between the first and the last stand on the charts' time axis as
    # empty bars, so that a gap of four months looks four months wide; the table lists the
    # months with rows.
    where = "gap of months"
    gap = os.path.join(tmp, "gap.csv")
    with open(gap, "w", encoding="utf-8") as f:
        f.write(HEADER + "2026,1,5,9,steady,10.0.0.1,3,60\n2026,6,5,9,steady,10.0.0.1,0,90\n")
    text, page = check_against_usage([], [gap], where)
    start = text.index('<section id="months"')
    months = text[start:text.index("</section>", start)]
    first_chart = months[months.index("<svg"):months.index("</svg>")]
    titles = [t for t in Page(first_chart).texts if t.startswith("2026-") and ": " in t]
    check(titles == ["2026-01: 0.02", "2026-02: no connections", "2026-03: no connections",
                     "2026-04: no connections", "2026-05: no connections", "2026-06: 0.03"],
          f"{where}: bars {titles}")
    check(months.count("<tr><td>2026-") == 2, f"{where}: the table lists other months than 01 and 06")

    # A file of many blocks, read on several threads: names quoted over several lines (some
    # records straddle the blocks), rows without a valid date and durations that are not numbers
    # scattered through it, a dropped line early on.
    where = "many blocks"
    big = os.path.join(tmp, "big.csv")
    rng = random.Random(7)
    names = ["c%02d" % i for i in range(40)] + ['"two\nlines"', '"q ""x"", y"', "\"" + HOSTILE_NAME + "\""]
    with open(big, "w", encoding="utf-8") as f:
        f.write(HEADER)
        for i in range(260000):
            day = datetime.date(2024, 1, 1) + datetime.timedelta(days=i // 250)
            month, dom = day.month, day.day
            if i % 5003 == 4999 and i > 30000:
                month, dom = (13, 1) if i % 2 else (2, 30)
            name = names[rng.randrange(len(names) if i > 150000 else 40)]
            seconds = "" if i % 101 == 57 else "x" if i % 997 == 3 else "%.3f" % rng.uniform(0, 600)
            blocks = 0 if rng.random() < 0.05 else rng.randrange(1, 400)
            f.write(f"{day.year},{month},{dom},{i % 24},{name},10.0.{rng.randrange(3)}.{rng.randrange(250)},"
                    f"{blocks},{seconds}\n")
            if i == 100:
                f.write("2024,1,1,1,too,many,fields,1,2\n")
    check(os.path.getsize(big) > 8 << 20, f"{where}: the file is only {os.path.getsize(big)} bytes")
    for args, top in (([], 15), (["-c", "c07", "-c", "two\nlines", "--since", "2025-03"], 15),
                      (["--ip", "10.0.1.7", "--top", "3"], 3)):
        text, page = check_against_usage(args, [big], f"{where} {args}", top)
    text, page = read_page([big], where)
    joined = "".join(page.texts)
    # Row 30014, blocks past the first, stands on line 30017: past the header and the line
    # dropped before it.
    check("line 30017 of " + big in joined, f"{where}: first row without a date")
    check("line 5 of " + big in joined, f"{where}: first duration left out (row 3)")

    # Client names that are all numbers are named as usage names them (007 is client 7).
    where = "numbers as clients"
    numeric = os.path.join(tmp, "numeric.csv")
    with open(numeric, "w", encoding="utf-8") as f:
        f.write(HEADER + "2026,1,5,9,007,10.0.0.1,3,60\n2026,1,6,10,12,10.0.0.2,0,\n"
                "2026,2,7,11,7,10.0.0.3,4,30.5\n2026,2,30,11,12,10.0.0.3,4,30.5\n")
    text, page = check_against_usage([], [numeric], where)
    check(page.names.get("new") is None or "007" not in page.names.get("new"),
          f"{where}: new clients {page.names.get('new')}")

    # Nothing selected: still a whole, valid page.
    where = "empty selection"
    text, page = read_page(["--since", "2099", EXAMPLE], where)
    check_promises(page, text, where)
    zero = [a for a in page.figures if a.get("data-g") == "total" and a["data-m"] == "connections"]
    check(zero and all(a["data-v"] == "0" for a in zero), f"{where}: connections {zero}")
    check(page.bins == [] and page.billing == [], f"{where}: bins {page.bins}, billing {page.billing}")

    # Two runs at the same fixed time give the same page.
    first, second = run_report([EXAMPLE]).stdout, run_report([EXAMPLE]).stdout
    check(first == second and len(first) > 0, "two runs give different pages")

    # -o FILE: a failed run leaves the old report as it was and no temporary file behind; a
    # good run replaces it.
    out = os.path.join(tmp, "out", "report.html")
    os.makedirs(os.path.dirname(out))
    with open(out, "w") as f:
        f.write("OLD")
    done = subprocess.run([BINARY, "report", "-o", out, os.path.join(tmp, "missing.csv")],
                          capture_output=True)
    check(done.returncode == 1, f"atomic: a missing input ended with {done.returncode}")
    with open(out) as f:
        check(f.read() == "OLD", "atomic: the old report changed after a failed run")
    check(os.listdir(os.path.dirname(out)) == ["report.html"],
          f"atomic: left behind {os.listdir(os.path.dirname(out))}")
    done = subprocess.run([BINARY, "report", "-o", out, EXAMPLE], capture_output=True)
    check(done.returncode == 0 and done.stdout == b"", f"atomic: {done.returncode} {done.stdout[:80]!r}")
    with open(out, "rb") as f:
        check(f.read().startswith(b"<!DOCTYPE html>"), "atomic: the report was not replaced")
    check(os.listdir(os.path.dirname(out)) == ["report.html"],
          f"atomic: left behind {os.listdir(os.path.dirname(out))}")
    done = subprocess.run([BINARY, "report", "-o", os.path.join(tmp, "no", "dir.html"), EXAMPLE],
                          capture_output=True)
    check(done.returncode == 1 and b"dir.html" in done.stderr,
          f"atomic: into a missing folder: {done.returncode} {done.stderr!r}")

# HTML on a terminal helps nobody: without -o the run is refused before any file is opened (the
# missing file would fail with status 1); with -o - it is written even there.
main, side = pty.openpty()


def drain():
    # The terminal's reader: a page written to it must not block on a full buffer.
    try:
        while os.read(main, 65536):
            pass
    except OSError:
        pass


reader = threading.Thread(target=drain, daemon=True)
reader.start()
try:
    done = subprocess.run([BINARY, "report", "missing.csv"], stdout=side, stderr=subprocess.PIPE)
    check(done.returncode == 2 and b"-o report.html" in done.stderr,
          f"terminal: {done.returncode} {done.stderr!r}")
    done = subprocess.run([BINARY, "report", "-o", "-", EXAMPLE], stdout=side,
                          stderr=subprocess.PIPE)
    check(done.returncode == 0, f"terminal with -o -: {done.returncode} {done.stderr!r}")
finally:
    os.close(side)
    reader.join(5)
    os.close(main)

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
