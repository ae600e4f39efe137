#!/usr/bin/env bash
# Sets up the benchmark peers (best effort), builds the raw-read floor and the start-up timer, then
# runs run_bench.py.
# Usage: bench/run_bench.sh PATH/TO/kestrovane-stats   (env: BENCH_RUNS, BENCH_SIZES, BENCH_CELL_SECONDS, BENCH_PEERS,
#        BENCH_STARTUP_RUNS, BENCH_CPUS)
set -euo pipefail

bench_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tool="${1:?usage: run_bench.sh PATH/TO/kestrovane-stats}"

note() { printf 'Note: %s\n' "$*"; }

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }

# A peer that cannot be installed is skipped later with a note; it never stops the run.
install_optional() {
    local pkg="$1"
    installed "$pkg" && return 0
    if [ "$(id -u)" != 0 ]; then
        note "$pkg is not installed; run: sudo apt-get install -y $pkg"
        return 0
    fi
    echo "Installing: $pkg"
    export DEBIAN_FRONTEND=noninteractive
    if ! { apt-get install -y --no-install-recommends "$pkg" >/dev/null ||
        { apt-get update >/dev/null && apt-get install -y --no-install-recommends "$pkg" >/dev/null; }; }; then
        note "could not install $pkg"
    fi
}

for pkg in python3-pandas miller; do
    install_optional "$pkg"
done
# Some nodejs builds carry their own npm and conflict with Debian's npm package.
command -v node >/dev/null || install_optional nodejs
command -v npm >/dev/null || install_optional npm

if command -v node >/dev/null && command -v npm >/dev/null; then
    if [ ! -d "$bench_dir/node_modules/@duckdb/node-api" ]; then
        echo "Installing @duckdb/node-api into $bench_dir/node_modules"
        (cd "$bench_dir" && npm install --no-audit --no-fund --loglevel=error) ||
            note "npm install of @duckdb/node-api failed; the DuckDB peer will be skipped"
    fi
else
    note "node/npm unavailable; the DuckDB peer will be skipped"
fi

# The small C++ helpers: the raw-read floor and the start-up timer, rebuilt when their source changes.
mkdir -p "$bench_dir/data"
build_helper() {
    local src="$bench_dir/$1.cpp" bin="$bench_dir/data/$1"
    if [ ! -x "$bin" ] || [ "$src" -nt "$bin" ]; then
        g++ -std=c++20 -O2 -Wall -Wextra -o "$bin" "$src"
    fi
}
build_helper floor_from_chars
build_helper spawn_timer
floor_bin="$bench_dir/data/floor_from_chars"
timer_bin="$bench_dir/data/spawn_timer"

exec /usr/bin/python3 "$bench_dir/run_bench.py" --tool "$tool" --floor "$floor_bin" --timer "$timer_bin"
