#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 and runs each for a bounded time on its seed corpus.
# Usage: run_fuzz.sh BUILD_DIR SECONDS_PER_TARGET [TARGET...]
# A crash, leak or broken property fails the run; the input is kept in BUILD_DIR/artifacts/TARGET/
# and belongs, once understood, in tests/fuzz/regressions/TARGET/.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:?build directory}"
seconds="${2:?seconds per target}"
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(csv ini command_line data_reader deflate_span)
case "$build" in /*) ;; *) build="$root/$build" ;; esac

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKS_TESTS=OFF -DKS_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
    $(printf -- '--target fuzz_%s ' "${targets[@]}")

# The targets write their scratch files here, not in the shared temporary folder.
export TMPDIR="$build/tmp"
mkdir -p "$TMPDIR"

status=0
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target"
    mkdir -p "$corpus" "$artifacts"
    # The run's own finds stay in the build folder; the committed seeds and regressions are read
    # as extra corpus folders and never written to.
    seeds=("$here/corpus/$target")
    if compgen -G "$here/regressions/$target/*" >/dev/null; then
        seeds+=("$here/regressions/$target")
    fi
    log="$build/fuzz_$target.log"
    echo "== fuzz_$target: ${seconds}s"
    if "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -max_len=8192 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$corpus" "${seeds[@]}" >"$log" 2>&1; then
        grep -E '^stat::number_of_executed_units|^Done ' "$log" || true
    else
        status=1
        echo "fuzz_$target FAILED; input kept in $artifacts/, log in $log:"
        grep -E 'ERROR|SUMMARY|what\(\)|PropertyFailure|Test unit written' "$log" | head -20 || true
    fi
done
exit $status
