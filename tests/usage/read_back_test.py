#!/usr/bin/env python3
"""Reads the csv, tsv, json and ndjson answers of `usage` back with Python's own readers and checks
that they hold the same rows, the same texts and the same doubles, and the figures of the text
answer. Usage: read_back_test.py BINARY SOURCE_DIR"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

BINARY, SOURCE_DIR = sys.argv[1], sys.argv[2]
EXAMPLE = os.path.join(SOURCE_DIR, "examples", "connections_report.csv")
failures = []

# Client names that every machine format must carry exactly: a comma, quotes, a tab, a line
# feed, a backslash, UTF-8, blanks at the ends.
HOSTILE_CLIENTS = ['a,"b"', "tab\there", "two\nlines", "back\\slash", "caf\u00e9 \u00fc", " padded "]
HOSTILE_ROWS = [
    (2024, 2, 29, 23, HOSTILE_CLIENTS[0], "10.0.0.1", 3, "30"),
    (2024, 3, 1, 0, HOSTILE_CLIENTS[1], "10.0.0.2", 0, ""),
    (2024, 3, 1, 1, HOSTILE_CLIENTS[2], "10.0.0.3", 7, "12.5"),
    (2024, 3, 2, 5, HOSTILE_CLIENTS[3], "10.0.0.1", 1, "0.1"),
    (2024, 3, 2, 5, HOSTILE_CLIENTS[4], "10.0.0.1", 2, "1e3"),
    (2024, 3, 3, 6, HOSTILE_CLIENTS[5], "10.0.0.2", 0, "7"),
    (2024, 3, 3, 6, HOSTILE_CLIENTS[0], "10.0.0.2", 5, "45.25"),
]

DURATION_MEASURES = {"audio", "mean", "min", "max", "p50", "p90", "p95", "p99"}
PERCENT_MEASURES = {"failed-pct", "audio-pct"}
COUNT_MEASURES = {"connections", "failed", "ticks", "clients", "ips"}
DATE_MEASURES = {"first", "last"}


def run(args):
    done = subprocess.run([BINARY, "usage"] + args, capture_output=True)
    if done.returncode != 0:
        raise SystemExit(f"usage {args} ended with {done.returncode}: {done.stderr!r}")
    return done.stdout.decode("utf-8")


def check(condition, what):
    if not condition:
        failures.append(what)


def tsv_unescape(field):
    out, i = [], 0
    while i < len(field):
        c = field[i]
        if c == "\\":
            i += 1
            c = {"t": "\t", "n": "\n", "r": "\r", "\\": "\\"}[field[i]]
        out.append(c)
        i += 1
    return "".join(out)


def value_of(measure, text):
    """A CSV or TSV field as the JSON reader gives the same value."""
    if text == "":
        return None
    if measure in COUNT_MEASURES:
        return int(text)
    if measure in DATE_MEASURES:
        return text
    return float(text)


def text_figure(measure, value):
    """How the text answer shows a value read from a machine format."""
    if value is None:
        return "-"
    if measure in DURATION_MEASURES:
        return f"{value:.3f}"
    if measure in PERCENT_MEASURES:
        return f"{value:.1f}"
    return str(value)


def text_rows(text, keys, measures):
    """The text answer's rows: key texts joined by single blanks, and measure figures."""
    rows = []
    for line in text.splitlines()[1:]:
        words = line.split()
        figures = []
        for measure in reversed(measures):
            if measure in DATE_MEASURES and words[-1] != "-":
                figures.insert(0, words[-2] + " " + words.pop())
                words.pop()
            else:
                figures.insert(0, words.pop())
        rows.append((" ".join(words), figures))
    return rows


def check_query(files, keys, measures, extra):
    args = list(files) + ["--metrics", ",".join(measures)] + extra
    if keys:
        args += ["--by", ",".join(keys)]
    where = " ".join(args)
    header = keys + measures

    csv_rows = list(csv.reader(io.StringIO(run(args + ["--format", "csv", "--totals"]), newline="")))
    tsv_text = run(args + ["--format", "tsv", "--totals"])
    tsv_rows = [[tsv_unescape(f) for f in line.split("\t")] for line in tsv_text.split("\n")[:-1]]
    document = json.loads(run(args + ["--format", "json"]))
    ndjson = [json.loads(line) for line in run(args + ["--format", "ndjson", "--totals"]).splitlines()]

    check(csv_rows[0] == header, f"{where}: csv header {csv_rows[0]}")
    check(tsv_rows[0] == header, f"{where}: tsv header {tsv_rows[0]}")
    check(csv_rows == tsv_rows, f"{where}: csv and tsv differ:\n{csv_rows}\n{tsv_rows}")

    # Every row as the JSON reader has it, from each format.
    from_csv = [
        {**dict(zip(keys, r[: len(keys)])),
         **{m: value_of(m, t) for m, t in zip(measures, r[len(keys):])}}
        for r in csv_rows[1:]
    ]
    # Without keys the one row is the total, written once.
    from_json = (document["rows"] + ([document["other"]] if document["other"] else [])
                 + ([document["total"]] if keys else []))
    check(keys or document["rows"] == [document["total"]], f"{where}: total {document['total']}")
    check(from_csv == from_json, f"{where}: csv and json differ:\n{from_csv}\n{from_json}")
    check(ndjson == from_json, f"{where}: ndjson and json differ:\n{ndjson}\n{from_json}")
    check(list(from_json[0].keys()) == header, f"{where}: json row names {list(from_json[0])}")
    check(document["schema"] == "kestrovane-stats.usage/1", f"{where}: schema {document['schema']}")
    check(document["query"]["by"] == keys and document["query"]["metrics"] == measures,
          f"{where}: query {document['query']}")
    for name in ("skipped_lines", "left_out_durations"):
        check(isinstance(document[name], int), f"{where}: {name} {document.get(name)!r}")

    # The text answer shows the same figures, rounded as it rounds them.
    shown = text_rows(run(args), keys, measures)
    check(len(shown) == len(from_json), f"{where}: text has {len(shown)} rows, json {len(from_json)}")
    for (key_text, figures), row in zip(shown, from_json):
        expected = [text_figure(m, row[m]) for m in measures]
        check(figures == expected, f"{where}: text figures {figures}, json {expected}")
        if all(k not in row or row[k].isprintable() for k in keys):
            check(key_text == " ".join(" ".join(row[k].split()) for k in keys),
                  f"{where}: text keys {key_text!r}, json {row}")
    return from_json


ALL_DURATIONS = ["connections", "failed", "failed-pct", "audio", "mean", "min", "max",
                 "p50", "p90", "p95", "p99", "ticks", "audio-pct"]
queries = [
    ([], ALL_DURATIONS, []),
    ([], ["connections", "mean", "first"], ["--since", "2099"]),
    (["client"], ALL_DURATIONS + ["clients", "ips", "first", "last"], []),
    (["client"], ["connections", "audio", "p95"], ["--sort", "audio", "--top", "3"]),
    (["month", "status"], ["connections", "failed-pct", "audio", "ticks"], ["-u", "s"]),
    (["hour"], ["connections", "first", "mean"], ["--since", "2024", "-u", "m"]),
    (["weekday", "hour-of-day"], ["connections", "p50", "last"], []),
    (["ip"], ["connections", "audio-pct", "clients"], ["--top", "2", "--failed"]),
]
for keys, measures, extra in queries:
    check_query([EXAMPLE], keys, measures, extra)

with tempfile.TemporaryDirectory() as scratch:
    path = os.path.join(scratch, "hostile.csv")
    with open(path, "w", encoding="utf-8", newline="") as f:
        writer = csv.writer(f, lineterminator="\n")
        writer.writerow(["year", "month", "day", "hour", "client", "ip", "blocks", "audio_duration"])
        writer.writerows(HOSTILE_ROWS)
    rows = check_query([path], ["client"], ["connections", "audio", "mean", "first"], ["-u", "s"])
    check(sorted(r["client"] for r in rows[:-1]) == sorted(set(HOSTILE_CLIENTS)),
          f"hostile clients read back as {[r['client'] for r in rows]}")
    check_query([path, EXAMPLE], ["client", "day"], ["connections", "audio", "p99"], ["--top", "4"])

# Standard input gives the same document, but for the file names it repeats.
with open(EXAMPLE, "rb") as f:
    piped = subprocess.run([BINARY, "usage", "-", "-b", "month", "--format", "json"], stdin=f,
                           capture_output=True)
from_file = json.loads(run([EXAMPLE, "-b", "month", "--format", "json"]))
from_pipe = json.loads(piped.stdout)
check(from_pipe["query"]["files"] == ["-"], f"standard input named {from_pipe['query']['files']}")
from_pipe["query"]["files"] = from_file["query"]["files"]
check(from_pipe == from_file, "standard input and the file give different documents")

for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
if failures:
    sys.exit(1)
print("csv, tsv, json and ndjson read back to the same rows and the text figures")
