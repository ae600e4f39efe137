#!/usr/bin/python3
"""Times kestrovane-stats against pandas, DuckDB, Miller and raw-read floors on generated data, and checks its answers."""

import argparse
import json
import math
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

BENCH_DIR = Path(__file__).resolve().parent
sys.path.insert(0, str(BENCH_DIR))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import decompress_bench  # noqa: E402
import generate_connections  # noqa: E402
import usage_bench  # noqa: E402

SIZES = {"1M": 1_000_000, "10M": 10_000_000}
STARTUP_ROWS = 1000
STARTUP_ROUNDS = 5  # the runs of each command are spread over rounds, so that a busy moment hits all alike
EMPTY_PROCESS = "(empty process: /bin/true)"
DETAIL_CLIENT_RANK = 16  # a mid-size client of the generated data
DETAIL_YEAR = 2024
DETAIL_MONTH = 6
PYTHON = "/usr/bin/python3"
GNU_TIME = "/usr/bin/time"
HAVE_GNU_TIME = os.access(GNU_TIME, os.X_OK)
TICKS_LINE = "Number of ticks: "
# Our tool again on this many CPUs only (taskset; its thread count follows its affinity), as on a
# small machine or a busy host.
PINNED_CPUS = (1, 2)
PINNED_TARGET_CPUS = 2  # where the 10x-pandas target is checked
ONE_CPU_FLOOR_QUERIES = ("sum_year", "conn_client")  # held to 2x the from_chars floor on one CPU


class Query:
    """One benchmarked question: how our tool asks it, how each peer asks it."""

    def __init__(self, key, tool_args, mlr_verbs, heading, client=None):
        self.key = key
        self.client = client
        self.tool_args = tool_args
        self.mlr_verbs = mlr_verbs
        self.heading = heading


def make_queries(client):
    ticks = ["put", "$ticks = ceil(floor($audio_duration) / 15)"]
    return [
        Query("sum_year", ["stream", "-a", "sum", "-s", "year"],
              ticks + ["then", "stats1", "-a", "sum", "-f", "audio_duration,ticks", "-g", "year"],
              "The duration of the stream transcribed per year:"),
        Query("mean_detail",
              ["stream", "-a", "mean", "-s", "detail", "-c", client, "-y", str(DETAIL_YEAR), "-m", str(DETAIL_MONTH)],
              ["filter", "-s", f"client={client}",
               f"$client == @client && $year == {DETAIL_YEAR} && $month == {DETAIL_MONTH}", "then"]
              + ticks + ["then", "stats1", "-a", "mean,sum", "-f", "audio_duration,ticks"],
              f"The duration of the stream transcribed for {client} in {DETAIL_MONTH}/{DETAIL_YEAR}:", client),
        Query("conn_client", ["connection", "-g", "client"],
              ["count", "-g", "client", "then", "sort", "-nr", "count"],
              "Number of connections per client:"),
        Query("conn_failed", ["connection", "-g", "failed"],
              ["filter", "$blocks == 0", "then", "count"],
              "Number of unreestablished connections:"),
        Query("infos_ip", ["infos", "-g", "ip"],
              ["count-distinct", "-f", "ip", "then", "sort", "-f", "ip"],
              "ip list:"),
    ]


class Sample:
    """One run: wall and CPU seconds, peak RSS in KiB, exit status, the end of its stderr."""

    def __init__(self, wall, cpu, rss_kb, status, stderr_tail):
        self.wall = wall
        self.cpu = cpu
        self.rss_kb = rss_kb
        self.status = status
        self.stderr_tail = stderr_tail


def run_once(argv):
    """Run argv once. Wall time is taken here; CPU (user+sys) and peak RSS come from GNU time
    when present, since the rusage of a child forked from this interpreter starts at the
    interpreter's own size."""
    with tempfile.NamedTemporaryFile() as err, tempfile.NamedTemporaryFile(mode="r") as usage_file:
        wrapped = [GNU_TIME, "-q", "-o", usage_file.name, "-f", "%U %S %M"] + argv if HAVE_GNU_TIME else argv
        start = time.perf_counter()
        proc = subprocess.Popen(wrapped, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        tail = err.read()[-2000:].decode("utf-8", "replace")
        cpu, rss_kb = usage.ru_utime + usage.ru_stime, usage.ru_maxrss
        if HAVE_GNU_TIME:
            fields = usage_file.read().split()
            if len(fields) >= 3:
                cpu, rss_kb = float(fields[-3]) + float(fields[-2]), int(fields[-1])
    return Sample(wall, cpu, rss_kb, proc.returncode, tail)


class Result:
    def __init__(self, runner, query, file_label, samples, uncompressed_bytes):
        self.runner = runner
        self.command = None
        self.query = query
        self.file_label = file_label
        self.samples = samples
        self.failed = next((s for s in samples if s.status != 0), None)
        self.wall = statistics.median(s.wall for s in samples)
        self.cpu = statistics.median(s.cpu for s in samples)
        self.rss_mb = statistics.median(s.rss_kb for s in samples) / 1024
        self.mb_per_s = uncompressed_bytes / 1e6 / self.wall if self.wall > 0 else float("inf")
        self.uncompressed_mb = uncompressed_bytes / 2**20

    def as_dict(self):
        return {"runner": self.runner, "query": self.query, "file": self.file_label, "runs": len(self.samples),
                "failed": self.failed is not None, "wall_s": self.wall, "cpu_s": self.cpu,
                "rss_mb": self.rss_mb, "mb_per_s": self.mb_per_s}


def measure(runner, query, file_label, argv, runs, cell_seconds, uncompressed_bytes):
    first = run_once(argv)
    samples = [first]
    if first.status != 0:
        print(f"    {runner:<12} FAILED (exit {first.status}): {' '.join(argv)}\n      {first.stderr_tail.strip()}")
        return Result(runner, query, file_label, samples, uncompressed_bytes)
    wanted = max(1, min(runs, int(cell_seconds // max(first.wall, 1e-9))))
    for _ in range(wanted - 1):
        samples.append(run_once(argv))
    result = Result(runner, query, file_label, samples, uncompressed_bytes)
    note = f" (failed run: exit {result.failed.status})" if result.failed else ""
    print(f"    {runner:<12} {result.wall:8.3f} s wall {result.cpu:8.3f} s cpu {result.rss_mb:8.1f} MB "
          f"{result.mb_per_s:8.1f} MB/s  n={len(samples)}{note}", flush=True)
    return result



def ensure_plain(data_dir, label, rows, seed):
    """Generate the plain file once; later runs reuse it."""
    data_dir.mkdir(parents=True, exist_ok=True)
    plain = data_dir / f"connections_{label}_seed{seed}.csv"
    if not plain.exists():
        print(f"Generating {plain} ({rows} rows) ...", flush=True)
        tmp = plain.with_name(plain.name + ".tmp")
        subprocess.run([PYTHON, str(BENCH_DIR / "generate_connections.py"), "--rows", str(rows), "--seed", str(seed),
                        str(tmp)], check=True)
        tmp.rename(plain)
    return plain


def ensure_data(data_dir, label, rows, seed):
    """Generate the plain and gzip files once; later runs reuse them."""
    plain = ensure_plain(data_dir, label, rows, seed)
    packed = plain.with_name(plain.name + ".gz")
    if not packed.exists():
        print(f"Compressing {packed} ...", flush=True)
        tmp = packed.with_name(packed.name + ".tmp")
        with open(tmp, "wb") as out:
            subprocess.run(["gzip", "-6", "-c", str(plain)], stdout=out, check=True)
        tmp.rename(packed)
    return plain, packed


def warm(path):
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass



def lines_after(text, heading):
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line == heading or line.rstrip() == heading.rstrip():
            return lines[i + 1:]
    raise ValueError(f"heading {heading!r} not found in the output")


def leading_run(lines, keep):
    """The lines after any empty ones at the start, as long as keep() accepts them."""
    start = 0
    while start < len(lines) and not lines[start]:
        start += 1
    end = start
    while end < len(lines) and keep(lines[end]):
        end += 1
    return lines[start:end]


def parse_tool(query, text):
    """Turn our tool's stdout into the same shape the peers print."""
    body = lines_after(text, query.heading)
    if query.key == "sum_year":
        groups = {}
        i = 0
        while i < len(body) and not body[i]:
            i += 1
        while i + 1 < len(body) and " ==> " in body[i] and body[i + 1].startswith(TICKS_LINE):
            key, value = body[i].rsplit(" ==> ", 1)
            groups[str(int(float(key)))] = [float(value), int(body[i + 1][len(TICKS_LINE):])]
            i += 3  # the group line, its ticks, the empty line after them
        return {"groups": groups}
    if query.key == "mean_detail":
        if not body[1].startswith(TICKS_LINE):
            raise ValueError(f"expected a tick line after {body[0]!r}, got {body[1]!r}")
        return {"value": float(body[0]), "ticks": int(body[1][len(TICKS_LINE):])}
    if query.key == "conn_client":
        pairs = [line.rsplit(" ==> ", 1) for line in leading_run(body, lambda line: " ==> " in line)]
        return {"counts": {key: int(value) for key, value in pairs}}
    if query.key == "conn_failed":
        return {"count": int(next(line for line in body if line.strip()))}
    if query.key == "infos_ip":
        return {"keys": [line[3:] for line in leading_run(body, lambda line: line.startswith("=> "))]}
    raise ValueError(query.key)


def truncated_window(value, rel=1e-9):
    """The whole seconds a real sum may truncate to when it is off by at most rel."""
    return math.trunc(value - abs(value) * rel), math.trunc(value + abs(value) * rel)


def compare(query, ours, expected):
    """Return a list of differences; the tool prints durations truncated to whole seconds."""
    problems = []
    if query.key == "sum_year":
        if set(ours["groups"]) != set(expected["groups"]):
            problems.append(f"years differ: {sorted(ours['groups'])} vs {sorted(expected['groups'])}")
        for year, (total, ticks) in expected["groups"].items():
            if year not in ours["groups"]:
                continue
            got_total, got_ticks = ours["groups"][year]
            low, high = truncated_window(total)
            if not low <= got_total <= high:
                problems.append(f"{year}: sum {got_total} not trunc({total!r})")
            if got_ticks != ticks:
                problems.append(f"{year}: ticks {got_ticks} != {ticks}")
    elif query.key == "mean_detail":
        low, high = truncated_window(expected["value"])
        if not low <= ours["value"] <= high:
            problems.append(f"mean {ours['value']} not trunc({expected['value']!r})")
        if ours["ticks"] != expected["ticks"]:
            problems.append(f"ticks {ours['ticks']} != {expected['ticks']}")
    elif ours != expected:
        if query.key == "conn_client":
            missing = set(expected["counts"]).symmetric_difference(ours["counts"])
            wrong = [k for k in expected["counts"] if k in ours["counts"] and ours["counts"][k] != expected["counts"][k]]
            problems.append(f"{len(missing)} clients only on one side (e.g. {sorted(missing)[:3]}), "
                            f"{len(wrong)} counts differ (e.g. {wrong[:3]})")
        elif query.key == "infos_ip":
            problems.append(f"{len(ours['keys'])} addresses vs {len(expected['keys'])}; "
                            f"first difference at {next((i for i, (a, b) in enumerate(zip(ours['keys'], expected['keys'])) if a != b), None)}")
        else:
            problems.append(f"{ours} != {expected}")
    if query.key == "conn_client" and not problems:
        values = list(ours["counts"].values())
        if values != sorted(values, reverse=True):
            problems.append("counts are not ordered largest first")
    return problems


def exactness_check(tool, queries, plain, packed, have_pandas):
    print(f"\nExactness check on {plain.name}:")
    if not have_pandas:
        print("  skipped: pandas is not available (install python3-pandas)")
        return True
    ok = True
    for query in queries:
        outputs = []
        for path in (plain, packed):
            proc = subprocess.run([tool] + query.tool_args + ["-f", str(path)], capture_output=True)
            if proc.returncode != 0:
                outputs.append(None)
                print(f"  FAIL {query.key}: tool exited {proc.returncode} on {path.name}: "
                      f"{proc.stderr.decode('utf-8', 'replace').strip()[-500:]}")
            else:
                outputs.append(proc.stdout)
        if outputs[0] is None or outputs[1] is None:
            ok = False
            continue
        peer = [PYTHON, str(BENCH_DIR / "peer_pandas.py"), query.key, str(plain)]
        if query.key == "mean_detail":
            peer += ["--client", query.client, "--year", str(DETAIL_YEAR), "--month", str(DETAIL_MONTH)]
        expected = json.loads(subprocess.run(peer, capture_output=True, check=True).stdout)
        try:
            problems = compare(query, parse_tool(query, outputs[0].decode("utf-8")), expected)
        except (ValueError, IndexError, StopIteration) as error:
            problems = [f"cannot read the tool's answer: {error}"]
        if outputs[0] != outputs[1]:
            problems.append("stdout on the .gz file differs from stdout on the plain file")
        print(f"  {'ok  ' if not problems else 'FAIL'} {query.key}" + "".join(f"\n       {p}" for p in problems))
        ok = ok and not problems
    return ok



def time_startup(timer, argv, runs):
    """Median, 10th and 90th percentile wall milliseconds of `runs` runs, or None when a run fails."""
    proc = subprocess.run([timer, str(runs)] + argv, capture_output=True, text=True)
    if proc.returncode != 0:
        print(f"    FAILED: {shlex.join(argv)}: {proc.stderr.strip()}")
        return None
    return [float(x) for x in proc.stdout.split()]


def startup_bench(timer, tool, queries, data_dir, seed, runs):
    """Each command on a 1000-row file, next to the start of a process that does nothing."""
    plain = ensure_plain(data_dir, "1K", STARTUP_ROWS, seed)
    warm(plain)
    commands = {EMPTY_PROCESS: ["/bin/true"]}
    for query in queries:
        commands[shlex.join(query.tool_args)] = [tool] + query.tool_args + ["-f", str(plain)]
    per_round = max(1, runs // STARTUP_ROUNDS)
    print(f"\n== {plain.name} ({STARTUP_ROWS} rows): start-up, {per_round * STARTUP_ROUNDS} runs per command")
    rounds = {name: [] for name in commands}
    for _ in range(STARTUP_ROUNDS):
        for name, argv in commands.items():
            if rounds[name] is None:
                continue  # failed in an earlier round
            figures = time_startup(timer, argv, per_round)
            if figures is None:
                rounds[name] = None
            else:
                rounds[name].append(figures)
    startup = {}
    for name, figures in rounds.items():
        if not figures:
            startup[name] = None
            continue
        # The median of the round medians; the spread is the widest of the rounds.
        startup[name] = (statistics.median(f[0] for f in figures), min(f[1] for f in figures),
                         max(f[2] for f in figures))
        median, low, high = startup[name]
        print(f"  {name:<66} {median:7.2f} ms median  (p10 {low:.2f}, p90 {high:.2f})")
    return startup


def print_targets(results, floors, startup, nproc, sizes, usage_rows=()):
    """Each target of the benchmark, met or not, from the figures of this run."""
    rows = list(usage_rows)

    def check(name, ok, detail):
        rows.append((name, ok, detail))

    big = max(sizes, key=lambda size: SIZES[size])
    small = min(sizes, key=lambda size: SIZES[size])
    ours = {(k[1], k[2]): v for k, v in results.items() if k[0] == "ours" and not v.failed}
    csv_label, gz_label = f"{big} csv", f"{big} gz"
    mine = {q: r for (q, label), r in ours.items() if label == csv_label}

    def ratios(peer):
        return [r.wall / results[(peer, q, csv_label)].wall for q, r in mine.items()
                if (peer, q, csv_label) in results and not results[(peer, q, csv_label)].failed]

    duck = ratios("duckdb")
    if duck:
        check("faster than DuckDB on all cores", max(duck) < 1, f"our time / DuckDB's: {min(duck):.2f}-{max(duck):.2f}")
    pandas = ratios("pandas")
    if pandas:
        need = 10 if nproc <= 2 else 20
        check(f">= {need}x faster than the pandas script", max(pandas) <= 1 / need,
              f"{1 / max(pandas):.0f}x-{1 / min(pandas):.0f}x faster")
    floor = floors.get(("from_chars", csv_label))
    if floor and not floor.failed and mine:
        worst = max(r.cpu for r in mine.values())
        check("CPU (all threads) <= 3x the from_chars floor", worst <= 3 * floor.wall,
              f"at most {worst:.2f} s cpu = {worst / floor.wall:.2f}x {floor.wall:.2f} s")
    gzip_floor = floors.get(("gzip -dc", gz_label))
    packed = [r for (q, label), r in ours.items() if label == gz_label]
    if gzip_floor and not gzip_floor.failed and packed:
        worst = max(r.wall for r in packed)
        check(".gz <= 1.3x gzip -dc", worst <= 1.3 * gzip_floor.wall,
              f"at most {worst:.2f} s = {worst / gzip_floor.wall:.2f}x {gzip_floor.wall:.2f} s")
    on_big = [r for (q, label), r in ours.items() if label.startswith(big + " ")]
    if on_big:
        worst = max(on_big, key=lambda r: r.rss_mb / r.uncompressed_mb)
        check("peak RSS <= 0.5x the CSV size", worst.rss_mb <= 0.5 * worst.uncompressed_mb,
              f"at most {worst.rss_mb:.0f} MB = {worst.rss_mb / worst.uncompressed_mb:.2f}x "
              f"({worst.query}, {worst.file_label})")
    measured = [v for k, v in startup.items() if v is not None and k != EMPTY_PROCESS]
    if measured:
        worst = max(m[0] for m in measured)
        floor_ms = startup.get(EMPTY_PROCESS)
        extra = f"; an empty process: {floor_ms[0]:.2f} ms" if floor_ms else ""
        check(f"a {STARTUP_ROWS}-row file answers in <= 5 ms", worst <= 5.0,
              f"medians {min(m[0] for m in measured):.2f}-{worst:.2f} ms{extra}")
    if big != small:
        growth = []
        for (q, label), r in ours.items():
            if not label.startswith(big + " "):
                continue
            before = ours.get((q, small + label[len(big):]))
            if before:
                growth.append((r.wall / before.wall, r.rss_mb / before.rss_mb))
        if growth:
            factor = SIZES[big] / SIZES[small]
            worst_time = max(g[0] for g in growth)
            worst_rss = max(g[1] for g in growth)
            limit = 1.1 * factor
            check(f"{big} costs <= {limit:.0f}x {small}", worst_time <= limit and worst_rss <= limit,
                  f"time x{worst_time:.1f}, RSS x{worst_rss:.1f} at most")
    print_pinned_targets(results, floors, big, check)
    print(f"\nTargets ({nproc} cores; the {big} file, the {STARTUP_ROWS}-row file for start-up):")
    for name, ok, detail in rows:
        print(f"  {'met    ' if ok else 'NOT MET'}  {name:<52} {detail}")


def pinned_runner(cpus):
    return f"ours-{cpus}cpu"


def pinned_cpu_lists(affinity):
    """The CPUs each pinned run may use: the last 1, 2, ... of those this process may use (the
    kernel sends most device interrupts to the first)."""
    usable = sorted(affinity)
    return {n: ",".join(str(c) for c in usable[-n:]) for n in PINNED_CPUS if n <= len(usable)}


def print_pinned_targets(results, floors, big, check):
    """The targets of the runs on one and two CPUs, on the plain file of the largest size."""
    csv_label = f"{big} csv"
    two = pinned_runner(PINNED_TARGET_CPUS)
    speedups = []
    for (runner, query, label), r in results.items():
        pandas = results.get(("pandas", query, label))
        if runner == two and label == csv_label and not r.failed and pandas and not pandas.failed:
            speedups.append(pandas.wall / r.wall)
    if speedups:
        check(f">= 10x faster than pandas on {PINNED_TARGET_CPUS} CPUs", min(speedups) >= 10,
              f"{min(speedups):.1f}x-{max(speedups):.1f}x faster")
    floor = floors.get(("from_chars", csv_label))
    one = [results.get((pinned_runner(1), q, csv_label)) for q in ONE_CPU_FLOOR_QUERIES]
    one = [r for r in one if r is not None and not r.failed]
    if floor and not floor.failed and one:
        worst = max(r.wall for r in one)
        check("1 CPU: sum per year, clients <= 2x from_chars", worst <= 2 * floor.wall,
              f"at most {worst:.2f} s = {worst / floor.wall:.2f}x {floor.wall:.2f} s")


def fmt_ratio(ours, peer):
    if peer is None or peer.failed or ours is None or ours.failed:
        return "-"
    return f"{ours.wall / peer.wall:.2f}"


def load_note(nproc):
    load = os.getloadavg()[0]
    busy = " (busy: other work shares the machine, figures are noisy)" if load > nproc / 2 else ""
    return f"load average {load:.1f}{busy}"


def print_tables(results, floors, peers, nproc, start_load):
    print(f"\nMachine: {nproc} cores (nproc); at the start {start_load}, at the end {load_note(nproc)}.")
    print("Medians; MB/s counts uncompressed CSV bytes per wall second.")
    print("\nAll measurements:")
    print(f"{'runner':<12} {'query':<12} {'file':<16} {'wall s':>9} {'cpu s':>9} {'RSS MB':>8} {'MB/s':>8} {'n':>3}")
    for r in list(results.values()) + list(floors.values()):
        flag = "  FAILED" if r.failed else ""
        print(f"{r.runner:<12} {r.query:<12} {r.file_label:<16} {r.wall:9.3f} {r.cpu:9.3f} {r.rss_mb:8.1f} "
              f"{r.mb_per_s:8.1f} {len(r.samples):3d}{flag}")

    floor_names = ["wc -l", "gzip -dc", "from_chars"]
    print("\nOurs, and our wall time divided by each peer's and floor's (below 1: we are faster):")
    head = f"{'command':<66} {'file':<16} {'wall s':>8} {'cpu s':>8} {'RSS MB':>8} {'MB/s':>7}"
    head += "".join(f" {name:>10}" for name in peers + floor_names)
    print(head)
    for (query, file_label), ours in ((k[1:], v) for k, v in results.items() if k[0] == "ours"):
        line = f"{ours.command:<66.66} {file_label:<16} "
        if ours.failed:
            line += f"{'FAILED':>8} {'':>8} {'':>8} {'':>7}"
        else:
            line += f"{ours.wall:8.3f} {ours.cpu:8.3f} {ours.rss_mb:8.1f} {ours.mb_per_s:7.1f}"
        line += "".join(f" {fmt_ratio(ours, results.get((peer, query, file_label))):>10}" for peer in peers)
        line += "".join(f" {fmt_ratio(ours, floors.get((name, file_label))):>10}" for name in floor_names)
        print(line)

    pinned = [(n, pinned_runner(n)) for n in PINNED_CPUS]
    if not any(k[0] == runner for k in results for _, runner in pinned):
        return
    print("\nOurs on 1 and 2 CPUs (taskset), and how many times faster than pandas (on all CPUs) it is:")
    print(f"{'command':<66} {'file':<16} {'CPUs':>4} {'wall s':>8} {'cpu s':>8} {'RSS MB':>8} {'MB/s':>7} "
          f"{'x pandas':>9} {'from_chars':>10}")
    for (runner, query, file_label), r in results.items():
        cpus = next((n for n, name in pinned if name == runner), None)
        if cpus is None:
            continue
        line = f"{r.command:<66.66} {file_label:<16} {cpus:>4} "
        if r.failed:
            line += f"{'FAILED':>8} {'':>8} {'':>8} {'':>7} {'-':>9} {'-':>10}"
        else:
            pandas = results.get(("pandas", query, file_label))
            speedup = f"{pandas.wall / r.wall:.1f}" if pandas and not pandas.failed else "-"
            line += (f"{r.wall:8.3f} {r.cpu:8.3f} {r.rss_mb:8.1f} {r.mb_per_s:7.1f} {speedup:>9} "
                     f"{fmt_ratio(r, floors.get(('from_chars', file_label))):>10}")
        print(line)


def limit_cpus(count):
    """Runs this process, and every command it starts, on the first `count` CPUs it may use: a
    figure "on 8 cores" taken on a larger machine. None or 0 keeps them all."""
    if not count:
        return
    allowed = sorted(os.sched_getaffinity(0))
    if count > len(allowed):
        print(f"Note: {count} CPUs asked, {len(allowed)} available: running on all of them")
        return
    os.sched_setaffinity(0, allowed[:count])
    print(f"Running on {count} of the {len(allowed)} CPUs: {allowed[0]}-{allowed[count - 1]}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True, help="the kestrovane-stats binary")
    parser.add_argument("--floor", help="the compiled floor_from_chars binary")
    parser.add_argument("--data-dir", default=str(BENCH_DIR / "data"))
    parser.add_argument("--sizes", default=os.environ.get("BENCH_SIZES", "1M 10M"))
    parser.add_argument("--runs", type=int, default=int(os.environ.get("BENCH_RUNS", "5")))
    parser.add_argument("--cell-seconds", type=float, default=float(os.environ.get("BENCH_CELL_SECONDS", "30")),
                        help="fewer runs for a cell whose first run shows the runs would take longer than this")
    parser.add_argument("--peers", default=os.environ.get("BENCH_PEERS", "pandas duckdb duckdb-1t mlr"))
    parser.add_argument("--seed", type=int, default=42)
    parser.add_argument("--cpus", type=int, default=int(os.environ.get("BENCH_CPUS", "0")),
                        help="run everything on the first CPUs this process may use (0: all)")
    parser.add_argument("--timer", help="the compiled spawn_timer binary, for the start-up figures")
    parser.add_argument("--startup-runs", type=int, default=int(os.environ.get("BENCH_STARTUP_RUNS", "300")),
                        help="runs of each command on the 1000-row file")
    parser.add_argument("--no-check", action="store_true", help="skip the exactness check")
    parser.add_argument("--no-pinned", action="store_true", help="skip the runs of our tool on 1 and 2 CPUs")
    parser.add_argument("--no-usage", action="store_true", help="skip the usage queries")
    parser.add_argument("--usage-only", action="store_true", help="run only the usage queries")
    parser.add_argument("--no-decompress", action="store_true",
                        help="skip the .gz/.xz/.bz2/.zst copies against the fastest decompressors")
    parser.add_argument("--decompress-only", action="store_true",
                        help="run only the .gz/.xz/.bz2/.zst copies against the fastest decompressors")
    args = parser.parse_args()

    tool = str(Path(args.tool).resolve())
    if not os.access(tool, os.X_OK):
        sys.exit(f"run_bench: the tool {tool} is not built (run 'make build')")
    sizes = args.sizes.replace(",", " ").split()
    for size in sizes:
        if size not in SIZES:
            sys.exit(f"run_bench: unknown size {size!r}; known: {', '.join(SIZES)}")
    runs = max(1, args.runs)
    limit_cpus(args.cpus)

    have_pandas = subprocess.run([PYTHON, "-c", "import pandas"], capture_output=True).returncode == 0
    have_node_duckdb = shutil.which("node") is not None and (BENCH_DIR / "node_modules/@duckdb/node-api").is_dir()
    available = {
        "pandas": (have_pandas, "pandas is not importable by /usr/bin/python3 (package python3-pandas)"),
        "duckdb": (have_node_duckdb, "node or bench/node_modules/@duckdb/node-api is missing"),
        "duckdb-1t": (have_node_duckdb, "node or bench/node_modules/@duckdb/node-api is missing"),
        "mlr": (shutil.which("mlr") is not None, "mlr is not installed (package miller)"),
    }
    peers = []
    for name in args.peers.split():
        if name not in available:
            sys.exit(f"run_bench: unknown peer {name!r}; known: {', '.join(available)}")
        if available[name][0]:
            peers.append(name)
        else:
            print(f"Note: skipping peer {name}: {available[name][1]}")
    floor_bin = args.floor if args.floor and os.access(args.floor, os.X_OK) else None
    if floor_bin is None:
        print("Note: skipping the from_chars floor: no compiled floor_from_chars binary")
    timer_bin = args.timer if args.timer and os.access(args.timer, os.X_OK) else None
    if timer_bin is None:
        print("Note: skipping the start-up figures: no compiled spawn_timer binary")

    client = generate_connections.client_names(args.seed)[DETAIL_CLIENT_RANK]
    queries = make_queries(client)
    nproc = len(os.sched_getaffinity(0))
    pinned = {}
    if args.no_pinned:
        pass
    elif shutil.which("taskset") is None:
        print("Note: skipping the runs on 1 and 2 CPUs: taskset is missing (package util-linux)")
    else:
        pinned = pinned_cpu_lists(os.sched_getaffinity(0))
    start_load = load_note(nproc)
    if not HAVE_GNU_TIME:
        print(f"Note: {GNU_TIME} is missing (package time): peak RSS figures include this interpreter's size")
    print(f"Tool: {tool}\nRuns per cell: {runs} (fewer when one run takes over {args.cell_seconds:.0f} s / {runs})")
    print(f"Detail client: {client!r}, {DETAIL_MONTH}/{DETAIL_YEAR}")

    results = {}
    floors = {}
    check_ok = True
    only_part = args.usage_only or args.decompress_only
    for index, size in enumerate([] if only_part else sizes):
        plain, packed = ensure_data(Path(args.data_dir), size, SIZES[size], args.seed)
        raw_bytes = plain.stat().st_size
        if index == 0 and not args.no_check:
            check_ok = exactness_check(tool, queries, plain, packed, have_pandas)
        for path in (plain, packed):
            label = f"{size} {'gz' if path.suffix == '.gz' else 'csv'}"
            warm(path)
            print(f"\n== {path.name} ({path.stat().st_size / 1e6:.1f} MB on disk, {raw_bytes / 1e6:.1f} MB of CSV)")
            floor_cmds = {"gzip -dc": ["gzip", "-dc", str(path)]} if path.suffix == ".gz" else {"wc -l": ["wc", "-l", str(path)]}
            if floor_bin and path.suffix != ".gz":
                floor_cmds["from_chars"] = [floor_bin, str(path)]
            print("  floors")
            for name, argv in floor_cmds.items():
                floors[(name, label)] = measure(name, "(read)", label, argv, runs, args.cell_seconds, raw_bytes)
            for query in queries:
                command = shlex.join(query.tool_args)
                print(f"  {query.key}: {command}")
                ours = measure("ours", query.key, label, [tool] + query.tool_args + ["-f", str(path)],
                               runs, args.cell_seconds, raw_bytes)
                ours.command = command
                results[("ours", query.key, label)] = ours
                for cpus, cpu_list in pinned.items():
                    runner = pinned_runner(cpus)
                    r = measure(runner, query.key, label,
                                ["taskset", "-c", cpu_list, tool] + query.tool_args + ["-f", str(path)],
                                runs, args.cell_seconds, raw_bytes)
                    r.command = command
                    results[(runner, query.key, label)] = r
                for peer in peers:
                    argv = peer_argv(peer, query, path)
                    results[(peer, query.key, label)] = measure(peer, query.key, label, argv, runs,
                                                                args.cell_seconds, raw_bytes)

    usage_results, usage_rows = {}, []
    if not args.no_usage and not args.decompress_only:
        big = max(sizes, key=lambda size: SIZES[size])
        big_plain, _ = ensure_data(Path(args.data_dir), big, SIZES[big], args.seed)
        small_plain, small_gz = ensure_data(Path(args.data_dir), "1M", SIZES["1M"], args.seed)
        print(f"\n== usage: {big_plain.name}, and three files of 1M rows")
        warm(big_plain)
        usage_results, usage_ok, big_label, file_names = usage_bench.run(
            tool, big_plain, small_plain, small_gz, runs, args.cell_seconds, measure, "duckdb" in peers)
        check_ok = check_ok and usage_ok
        usage_rows = usage_bench.targets(usage_results, big_label, file_names, big_plain.stat().st_size)

    decompress_rows = []
    if not args.no_decompress and not args.usage_only:
        big = max(sizes, key=lambda size: SIZES[size])
        big_plain = ensure_plain(Path(args.data_dir), big, SIZES[big], args.seed)
        decompress_rows = decompress_bench.run(tool, big_plain, runs, run_once)

    startup = {}
    if timer_bin and not only_part:
        startup = startup_bench(timer_bin, tool, queries, Path(args.data_dir), args.seed, args.startup_runs)

    if results:
        print_tables(results, floors, peers, nproc, start_load)
    else:
        print(f"\nMachine: {nproc} cores (nproc); at the start {start_load}, at the end {load_note(nproc)}.")
    if usage_results:
        usage_bench.print_table(usage_results, big_label, file_names)
    print_targets(results, floors, startup, nproc, sizes, usage_rows + decompress_rows)
    out = Path(args.data_dir) / "last_results.json"
    out.write_text(json.dumps({"nproc": nproc, "runs": runs, "detail_client": client,
                               "results": [r.as_dict() for r in list(results.values()) + list(floors.values())
                                           + list(usage_results.values())],
                               "startup_ms": {k: v for k, v in startup.items() if v is not None}},
                              indent=1, ensure_ascii=False) + "\n")
    print(f"\nRaw figures: {out}")
    if not check_ok:
        print("\nThe exactness check FAILED (see above).")
        return 1
    return 0


def peer_argv(peer, query, path):
    if peer == "pandas":
        argv = [PYTHON, str(BENCH_DIR / "peer_pandas.py"), query.key, str(path)]
    elif peer in ("duckdb", "duckdb-1t"):
        argv = ["node", str(BENCH_DIR / "peer_duckdb.mjs"), query.key, str(path)]
        if peer == "duckdb-1t":
            argv += ["--threads", "1"]
    else:
        gz = ["--gzin"] if path.suffix == ".gz" else []
        return ["mlr"] + gz + ["--icsv", "--opprint"] + query.mlr_verbs + [str(path)]
    if query.key == "mean_detail":
        argv += ["--client", query.client, "--year", str(DETAIL_YEAR), "--month", str(DETAIL_MONTH)]
    return argv


if __name__ == "__main__":
    sys.exit(main())
