"""The `usage` part of the benchmark: per client and month on the largest file, with and without
percentiles, against DuckDB running the same SQL; the `report` page of the same file against the
first; several files in one run against the runs apart;
an exactness check of both queries against DuckDB; and their targets."""

import csv
import io
import json
import shlex
import subprocess
from pathlib import Path

BY_MONTH = ["usage", "--by", "client,month"]
PERCENTILES = BY_MONTH + ["--metrics", "p50,p95,p99"]
# (key, our arguments, the DuckDB query answering the same question)
QUERIES = [
    ("usage_month", BY_MONTH, "usage_client_month"),
    ("usage_pct", PERCENTILES, "usage_client_month_pct"),
]
REL = 1e-9
TARGET_SECONDS = 0.5
TARGET_DUCKDB_SPEEDUP = 3
TARGET_PCT_FACTOR = 2
TARGET_RSS_SHARE = 0.5
# The report's page against the one usage question it is measured by.
REPORT = ["report", "-o", "/dev/null"]
TARGET_REPORT_FACTOR = 1.5


def ensure_xz(plain):
    """The .xz twin of a plain file, made once."""
    packed = plain.with_name(plain.name + ".xz")
    if not packed.exists():
        print(f"Compressing {packed} ...", flush=True)
        tmp = packed.with_name(packed.name + ".tmp")
        with open(tmp, "wb") as out:
            subprocess.run(["xz", "-6", "-T2", "-c", str(plain)], stdout=out, check=True)
        tmp.rename(packed)
    return packed


def ours_as_groups(text):
    """Our CSV answer keyed like the DuckDB peer's: "client<TAB>month" -> the measures."""
    reader = csv.reader(io.StringIO(text))
    header = next(reader)
    groups = {}
    for row in reader:
        groups[f"{row[0]}\t{row[1]}"] = [float(v) if v not in ("", "nan") else float("nan") for v in row[2:]]
    return header[2:], groups


def close(a, b):
    if a != a or b != b:  # NaN: both sides must have no value
        return a != a and b != b
    return abs(a - b) <= REL * max(abs(a), abs(b))


def compare_groups(names, ours, expected):
    """Counts (connections, failed, ticks) equal, everything else within REL."""
    problems = []
    only = set(ours).symmetric_difference(expected)
    if only:
        problems.append(f"{len(only)} groups only on one side, e.g. {sorted(only)[:3]}")
    exact = {"connections", "failed", "ticks"}
    for key in sorted(set(ours) & set(expected)):
        for name, got, want in zip(names, ours[key], expected[key]):
            ok = got == want if name in exact else close(got, want)
            if not ok:
                problems.append(f"{key!r} {name}: {got!r} vs DuckDB {want!r}")
    return problems


def exactness_check(tool, path):
    """Our answers to both queries against DuckDB's on the same file; True when they agree."""
    print(f"\nUsage exactness check against DuckDB on {path.name}:")
    ok = True
    for key, args, peer_query in QUERIES:
        ours = subprocess.run([tool] + args + ["--format", "csv", "-f", str(path)], capture_output=True, text=True)
        peer = subprocess.run(["node", str(Path(__file__).resolve().parent / "peer_duckdb.mjs"), peer_query, str(path)],
                              capture_output=True, text=True)
        if ours.returncode != 0 or peer.returncode != 0:
            print(f"  FAILED {key}: ours exit {ours.returncode}, DuckDB exit {peer.returncode}\n"
                  f"    {ours.stderr.strip()[-300:]} {peer.stderr.strip()[-300:]}")
            ok = False
            continue
        names, groups = ours_as_groups(ours.stdout)
        problems = compare_groups(names, groups, json.loads(peer.stdout)["groups"])
        status = "ok" if not problems else "FAILED"
        print(f"  {status:<6} {shlex.join(args)}: {len(groups)} groups, {', '.join(names)}")
        for problem in problems[:10]:
            print(f"         {problem}")
        ok = ok and not problems
    return ok


def several_files_check(tool, files):
    """The same rows in three files: every count three times one file's, and no group more or less."""
    one = subprocess.run([tool] + BY_MONTH + ["--format", "csv", "-f", str(files[0])], capture_output=True, text=True)
    all_ = subprocess.run([tool] + BY_MONTH + ["--format", "csv"] + [str(f) for f in files],
                          capture_output=True, text=True)
    if one.returncode != 0 or all_.returncode != 0:
        return [f"exit {one.returncode} / {all_.returncode}: {all_.stderr.strip()[-300:]}"]
    names, single = ours_as_groups(one.stdout)
    _, joined = ours_as_groups(all_.stdout)
    tripled = {k: [len(files) * v for v in values] for k, values in single.items()}
    return compare_groups(names, joined, tripled)


def apart_label(name):
    return f"{name} alone"


def run(tool, big_plain, small_plain, small_gz, runs, cell_seconds, measure, with_duckdb):
    """Time the queries; returns the results keyed (runner, query, file label) and the check's verdict."""
    results = {}
    big_label = big_plain.name
    raw = big_plain.stat().st_size
    ok = exactness_check(tool, big_plain) if with_duckdb else True
    for key, args, peer_query in QUERIES:
        command = shlex.join(args)
        print(f"\n  {key}: {command} ({big_label})")
        ours = measure("ours", key, big_label, [tool] + args + ["-f", str(big_plain)], runs, cell_seconds, raw)
        ours.command = command
        results[("ours", key, big_label)] = ours
        if with_duckdb:
            argv = ["node", str(Path(__file__).resolve().parent / "peer_duckdb.mjs"), peer_query, str(big_plain)]
            results[("duckdb", key, big_label)] = measure("duckdb", key, big_label, argv, runs, cell_seconds, raw)

    r = measure("ours", "report", big_label, [tool] + REPORT + [str(big_plain)], runs, cell_seconds, raw)
    r.command = shlex.join(REPORT)
    results[("ours", "report", big_label)] = r

    small_xz = ensure_xz(small_plain)
    files = [small_plain, small_gz, small_xz]
    small_raw = small_plain.stat().st_size
    problems = several_files_check(tool, files)
    print(f"\nUsage over three files equals three times one file: {'ok' if not problems else 'FAILED'}")
    for problem in problems[:10]:
        print(f"    {problem}")
    ok = ok and not problems
    command = shlex.join(BY_MONTH)
    print(f"\n  {command}: three files apart, then in one run")
    for path in files:
        r = measure("ours", "usage_month", apart_label(path.name), [tool] + BY_MONTH + ["-f", str(path)], runs,
                    cell_seconds, small_raw)
        r.command = command
        results[("ours", "usage_month", apart_label(path.name))] = r
    label = " + ".join(p.name for p in files)
    r = measure("ours", "usage_month", "three in one run", [tool] + BY_MONTH + [str(p) for p in files], runs,
                cell_seconds, 3 * small_raw)
    r.command = command
    results[("ours", "usage_month", "three in one run")] = r
    print(f"    (the one run reads {label})")
    return results, ok, big_label, [p.name for p in files]


def print_table(results, big_label, file_names):
    print("\nUsage, medians; the last column is DuckDB's wall time divided by ours (above 1: we are faster):")
    print(f"{'command':<50} {'file':<36} {'wall s':>8} {'cpu s':>8} {'RSS MB':>8} {'x DuckDB':>9}")
    for (runner, key, label), r in results.items():
        if runner != "ours":
            continue
        duck = results.get(("duckdb", key, label))
        ratio = f"{duck.wall / r.wall:.1f}" if duck and not duck.failed and not r.failed else "-"
        wall = "FAILED" if r.failed else f"{r.wall:.3f}"
        print(f"{r.command:<50} {label:<36} {wall:>8} {r.cpu:8.3f} {r.rss_mb:8.1f} {ratio:>9}")
    apart = [results.get(("ours", "usage_month", apart_label(name))) for name in file_names]
    if all(a is not None for a in apart):
        print(f"{'(the three runs apart, summed)':<50} {'':<36} {sum(a.wall for a in apart):8.3f} "
              f"{sum(a.cpu for a in apart):8.3f}")
    report = results.get(("ours", "report", big_label))
    month = results.get(("ours", "usage_month", big_label))
    if report and month and not report.failed and not month.failed:
        print(f"{'report / usage --by client,month':<50} {big_label:<36} {report.wall / month.wall:8.2f}"
              f" {report.cpu / month.cpu:8.2f} {report.rss_mb / month.rss_mb:8.2f}")
    for (runner, key, label), r in results.items():
        if runner == "duckdb":
            print(f"{'DuckDB: ' + key:<50} {label:<36} {r.wall:8.3f} {r.cpu:8.3f} {r.rss_mb:8.1f}")


def targets(results, big_label, file_names, big_bytes):
    """Each usage target as (name, met, detail)."""
    rows = []
    month = results.get(("ours", "usage_month", big_label))
    pct = results.get(("ours", "usage_pct", big_label))
    duck = results.get(("duckdb", "usage_month", big_label))
    if month and not month.failed:
        rows.append((f"usage --by client,month <= {TARGET_SECONDS} s", month.wall <= TARGET_SECONDS,
                     f"{month.wall:.3f} s"))
        if duck and not duck.failed:
            rows.append((f"usage --by client,month >= {TARGET_DUCKDB_SPEEDUP}x faster than DuckDB",
                         duck.wall >= TARGET_DUCKDB_SPEEDUP * month.wall,
                         f"{duck.wall / month.wall:.1f}x ({duck.wall:.3f} s)"))
        if pct and not pct.failed:
            rows.append((f"with p50,p95,p99 <= {TARGET_PCT_FACTOR}x without", pct.wall <= TARGET_PCT_FACTOR * month.wall,
                         f"{pct.wall:.3f} s = {pct.wall / month.wall:.2f}x"))
    measured = [r for r in (month, pct) if r and not r.failed]
    if measured:
        worst = max(measured, key=lambda r: r.rss_mb)
        share = worst.rss_mb * 2**20 / big_bytes
        rows.append((f"usage peak RSS <= {TARGET_RSS_SHARE}x the file", share <= TARGET_RSS_SHARE,
                     f"at most {worst.rss_mb:.0f} MB = {share:.2f}x"))
    report = results.get(("ours", "report", big_label))
    if report and not report.failed and month and not month.failed:
        rows.append((f"report <= {TARGET_REPORT_FACTOR}x usage --by client,month",
                     report.wall <= TARGET_REPORT_FACTOR * month.wall,
                     f"{report.wall:.3f} s = {report.wall / month.wall:.2f}x"))
    apart = [results.get(("ours", "usage_month", apart_label(name))) for name in file_names]
    joined = results.get(("ours", "usage_month", "three in one run"))
    if joined and not joined.failed and all(a is not None and not a.failed for a in apart):
        total = sum(a.wall for a in apart)
        rows.append(("three files in one run <= the three runs apart", joined.wall <= total,
                     f"{joined.wall:.3f} s against {total:.3f} s"))
    return rows
