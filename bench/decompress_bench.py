#!/usr/bin/python3
"""The compressed-input part of the benchmark: .gz, .xz, .bz2 and .zst copies of the largest file,
each read by the fastest decompressor writing to /dev/null and by our tool answering two questions,
on all cores and on one core, with each figure's ratio to its goal.

Goals: on all cores, our time at most 1.2 times the fastest decompressor's; on one core, at most the
single-threaded decompressor's time plus our time on the plain file on that core."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
from pathlib import Path

BENCH_DIR = Path(__file__).resolve().parent
ALL_CORES_FACTOR = 1.2

# (key, our arguments); -f FILE follows.
QUERIES = [
    ("sum_year", ["stream", "-a", "sum", "-s", "year", "-u", "h"]),
    ("usage_month", ["usage", "--by", "client,month"]),
]


class Format:
    """One compressed form: how it is made, and the decompressors it is measured against."""

    def __init__(self, suffix, makers, fastest, single):
        self.suffix = suffix
        self.makers = makers  # the first whose program is installed makes the file
        self.fastest = fastest  # the fastest decompressor on all cores, to /dev/null
        self.single = single  # the single-threaded decompressor, for the one-core goal


FORMATS = [
    Format("gz", [["gzip", "-6"]], ["igzip", "-dc"], ["igzip", "-dc"]),
    # Several threads make several blocks, which a multi-threaded decoder can share out.
    Format("xz", [["xz", "-6", "-T0"]], ["xz", "-T0", "-dc"], ["xz", "-dc"]),
    # lbzip2 -1 writes the format of bzip2 -1 (blocks of 100 kB), on every core.
    Format("bz2", [["lbzip2", "-1"], ["bzip2", "-1"]], ["lbzip2", "-dc"], ["bzip2", "-dc"]),
    Format("zst", [["zstd", "-3", "-T0", "-q"]], ["zstd", "-dc"], ["zstd", "-dc"]),
]


def have(argv):
    return shutil.which(argv[0]) is not None


def ensure_compressed(plain, fmt):
    """The compressed copy of `plain` next to it, made once (under a temporary name, renamed when
    whole, so that a run beside this one never reads half a file), and the command that made it
    (None for a copy found made); (None, None) when no maker is installed."""
    packed = plain.with_name(f"{plain.name}.{fmt.suffix}")
    if packed.exists():
        return packed, None
    maker = next((m for m in fmt.makers if have(m)), None)
    if maker is None:
        return None, None
    print(f"Compressing {packed} with {' '.join(maker)} ...", flush=True)
    tmp = packed.with_name(f".tmp-{packed.name}-{os.getpid()}")
    try:
        # From standard input: zstd passes over a file given as a symbolic link.
        with open(plain, "rb") as source, open(tmp, "wb") as out:
            subprocess.run(maker + ["-c"], stdin=source, stdout=out, check=True)
        tmp.rename(packed)
    finally:
        tmp.unlink(missing_ok=True)
    return packed, maker


def one_cpu(affinity):
    """The last CPU this process may use (the kernel sends most device interrupts to the first)."""
    return str(sorted(affinity)[-1])


class Cell:
    """One command, run once per round: its wall times."""

    def __init__(self, label, argv):
        self.label = label
        self.argv = argv
        self.walls = []
        self.failed = None

    @property
    def wall(self):
        return statistics.median(self.walls) if self.walls else None


def run_rounds(cells, runs, run_once):
    """Every cell once per round, the rounds one after another, so that a busy moment of the
    machine hits every cell alike; a cell that fails is not run again."""
    for round_index in range(runs):
        print(f"  round {round_index + 1} of {runs}", flush=True)
        for cell in cells:
            if cell.failed:
                continue
            sample = run_once(cell.argv)
            if sample.status != 0:
                cell.failed = f"exit {sample.status}: {sample.stderr_tail.strip()[-300:]}"
                print(f"    {cell.label} FAILED ({cell.failed})", flush=True)
                continue
            cell.walls.append(sample.wall)


def plan(tool, plain, packed, cpu):
    """The cells of the run: the decompressors and our tool on every compressed file, and our
    tool on the plain file, on all cores and pinned to `cpu`."""
    pin = ["taskset", "-c", cpu]
    cells = {}

    def add(key, argv):
        cells[key] = Cell(" ".join(str(a) for a in argv), argv)

    for key, args in QUERIES:
        add(("plain", key, "1"), pin + [tool] + args + ["-f", str(plain)])
    for fmt, path in packed.items():
        add((fmt.suffix, "fastest", "all"), fmt.fastest + [str(path)])
        add((fmt.suffix, "single", "1"), pin + fmt.single + [str(path)])
        for key, args in QUERIES:
            add((fmt.suffix, key, "all"), [tool] + args + ["-f", str(path)])
            add((fmt.suffix, key, "1"), pin + [tool] + args + ["-f", str(path)])
    return cells


def seconds(cell):
    if cell is None or cell.failed or cell.wall is None:
        return None
    return cell.wall


def fmt_s(value):
    return "-" if value is None else f"{value:.2f}"


def fmt_ratio(value, goal):
    return "-" if value is None or goal is None else f"{value / goal:.2f}"


def report(cells, packed, makers):
    """The table, and the targets as (name, met, detail) rows."""
    rows = []
    print("\nCompressed input (medians, seconds; ratio = our time / its goal, at most 1 meets it):")
    print(f"{'file':<5} {'made with':<16} {'query':<12} {'fastest':>8} {'ours':>6} {'ratio':>6}   "
          f"{'1-thread':>8} {'+plain':>6} {'=goal':>6} {'ours':>6} {'ratio':>6}")
    for fmt in packed:
        fastest = seconds(cells.get((fmt.suffix, "fastest", "all")))
        single = seconds(cells.get((fmt.suffix, "single", "1")))
        for key, _ in QUERIES:
            ours_all = seconds(cells.get((fmt.suffix, key, "all")))
            ours_one = seconds(cells.get((fmt.suffix, key, "1")))
            plain_one = seconds(cells.get(("plain", key, "1")))
            goal_all = None if fastest is None else ALL_CORES_FACTOR * fastest
            goal_one = None if single is None or plain_one is None else single + plain_one
            print(f".{fmt.suffix:<4} {makers[fmt.suffix]:<16} {key:<12} {fmt_s(fastest):>8} "
                  f"{fmt_s(ours_all):>6} {fmt_ratio(ours_all, goal_all):>6}   {fmt_s(single):>8} "
                  f"{fmt_s(plain_one):>6} {fmt_s(goal_one):>6} {fmt_s(ours_one):>6} "
                  f"{fmt_ratio(ours_one, goal_one):>6}")
            if ours_all is not None and goal_all is not None:
                rows.append((f".{fmt.suffix} {key} <= {ALL_CORES_FACTOR}x {' '.join(fmt.fastest)}",
                             ours_all <= goal_all,
                             f"{ours_all:.2f} s = {ours_all / fastest:.2f}x {fastest:.2f} s"))
            if ours_one is not None and goal_one is not None:
                rows.append((f".{fmt.suffix} {key}, 1 CPU <= {' '.join(fmt.single)} + plain",
                             ours_one <= goal_one,
                             f"{ours_one:.2f} s vs {single:.2f} + {plain_one:.2f} = {goal_one:.2f} s"))
    print("Columns: 'fastest' is the fastest decompressor on all cores writing to /dev/null; "
          "'1-thread' the single-threaded one pinned to one CPU, '+plain' our time on the plain "
          "file on that CPU.")
    return rows


def run(tool, plain, runs, run_once, suffixes=None):
    """Makes the compressed files that are missing, times every cell and prints the table.
    Returns the target rows."""
    affinity = os.sched_getaffinity(0)
    cpu = one_cpu(affinity)
    packed, makers = {}, {}
    for fmt in FORMATS:
        if suffixes and fmt.suffix not in suffixes:
            continue
        missing = [argv[0] for argv in (fmt.fastest, fmt.single) if not have(argv)]
        if missing:
            print(f"Note: skipping .{fmt.suffix}: {', '.join(sorted(set(missing)))} not installed")
            continue
        path, maker = ensure_compressed(plain, fmt)
        if path is None:
            print(f"Note: skipping .{fmt.suffix}: none of {', '.join(m[0] for m in fmt.makers)} is installed")
            continue
        packed[fmt] = path
        makers[fmt.suffix] = " ".join(maker) if maker else "(found made)"
    if shutil.which("taskset") is None:
        print("Note: taskset is missing (package util-linux): no one-core figures")
        return []
    for path in [plain] + list(packed.values()):
        with open(path, "rb") as f:  # into the page cache, as every later run finds it
            while f.read(1 << 24):
                pass
    print(f"\n== compressed copies of {plain.name}; one CPU: {cpu}; {len(affinity)} CPUs; "
          f"load average {os.getloadavg()[0]:.1f}")
    cells = plan(tool, plain, packed, cpu)
    run_rounds(list(cells.values()), runs, run_once)
    return report(cells, packed, makers)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True, help="the kestrovane-stats binary")
    parser.add_argument("--data-dir", default=str(BENCH_DIR / "data"))
    parser.add_argument("--size", default="10M", help="the generated file to compress (1M or 10M)")
    parser.add_argument("--runs", type=int, default=int(os.environ.get("BENCH_RUNS", "5")))
    parser.add_argument("--formats", default="gz xz bz2 zst", help="some of: gz xz bz2 zst")
    parser.add_argument("--seed", type=int, default=42)
    parser.add_argument("--cpus", type=int, default=int(os.environ.get("BENCH_CPUS", "0")),
                        help="run everything on the first CPUs this process may use (0: all)")
    args = parser.parse_args()
    sys.path.insert(0, str(BENCH_DIR))
    sys.dont_write_bytecode = True
    import run_bench  # noqa: E402  (it imports this module in turn)

    tool = str(Path(args.tool).resolve())
    if not os.access(tool, os.X_OK):
        sys.exit(f"decompress_bench: the tool {tool} is not built (run 'make build')")
    if args.size not in run_bench.SIZES:
        sys.exit(f"decompress_bench: unknown size {args.size!r}; known: {', '.join(run_bench.SIZES)}")
    run_bench.limit_cpus(args.cpus)
    plain = run_bench.ensure_plain(Path(args.data_dir), args.size, run_bench.SIZES[args.size], args.seed)
    rows = run(tool, plain, max(1, args.runs), run_bench.run_once, args.formats.replace(",", " ").split())
    print("\nTargets:")
    for name, ok, detail in rows:
        print(f"  {'met    ' if ok else 'NOT MET'}  {name:<52} {detail}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
