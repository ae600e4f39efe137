#!/usr/bin/env bash
# Checks the bash, zsh and fish completions: each loads in its shell, offers exactly the options
# each command's help shows and the words `usage` accepts, and completes a table of command lines.
# zsh and fish are test dependencies (the Makefile's set-up installs them).
# Usage: completion_shells_test.sh BINARY SOURCE_DIR
set -uo pipefail

binary=$(realpath "$1")
source_dir=$(realpath "$2")
completions=$source_dir/completions
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for shell in bash zsh fish; do
    command -v $shell >/dev/null || {
        echo "FAIL: $shell is not installed (make deps installs it)" >&2
        exit 1
    }
done
bash -n "$completions/kestrovane-stats.bash" || fail "bash cannot read kestrovane-stats.bash"
zsh -n "$completions/_kestrovane-stats" || fail "zsh cannot read _kestrovane-stats"
fish -n "$completions/kestrovane-stats.fish" || fail "fish cannot read kestrovane-stats.fish"
((failures == 0)) || exit 1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/report_2021.csv.gz" "$scratch/report_2022.csv" "$scratch/other.txt"

# The candidates each shell offers at the end of line $2, sorted, on one line.
complete_bash() {
    (cd "$scratch" && bash --norc --noprofile -c '
        source "$1"
        line=${2//=/ = }
        read -ra COMP_WORDS <<<"$line"
        [[ $line == *" " && ${line: -3} != " = " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _kestrovane_stats kestrovane-stats "${COMP_WORDS[COMP_CWORD]}" \
            "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort -u | xargs
    ' completion "$completions/kestrovane-stats.bash" "$1")
}
complete_zsh() {
    (cd "$scratch" && LC_ALL=C timeout 30 zsh -f "$source_dir/tests/zsh_complete.zsh" \
        "$completions" "$1")
}
complete_fish() {
    # fish puts the typed option before each value of "--opt=": only the value is compared.
    (cd "$scratch" && fish --no-config -c 'source $argv[1]; complete -C $argv[2]' \
        "$completions/kestrovane-stats.fish" "$1" | cut -f1 | sed -E 's/^--[^=]*=//' |
        LC_ALL=C sort -u | xargs)
}

# The long options that `CMD -h` lists, sorted, on one line.
help_options() {
    "$binary" "$@" -h | grep -oE -- '--[a-z][a-z-]*' | LC_ALL=C sort -u | xargs
}

# The names of one table of src/usage/names.hpp, sorted, on one line.
usage_names() {
    sed -n "/$1_names{{/,/}}/p" "$source_dir/src/usage/names.hpp" |
        grep -oE '\{"[^"]+"' | tr -d '{"' | LC_ALL=C sort -u | xargs
}

for shell in bash zsh fish; do
    for cmd in connection stream infos usage report; do
        expected=$(help_options "$cmd")
        got=$(complete_$shell "kestrovane-stats $cmd --")
        [[ $got == "$expected" ]] ||
            fail "$shell offers for '$cmd --' '$got', help lists '$expected'"
    done
    for entry in "-b:key" "--metrics:measure" "--sort:measure" "-u:unit" "--format:format"; do
        option=${entry%%:*}
        expected=$(usage_names "${entry#*:}")
        got=$(complete_$shell "kestrovane-stats usage $option ")
        [[ $got == "$expected" ]] ||
            fail "$shell offers for 'usage $option' '$got', the program takes '$expected'"
    done
done

# Command line up to the cursor, then the candidates every shell must offer (sorted).
cases=(
    "kestrovane-stats |connection infos report stream usage"
    "kestrovane-stats us|usage"
    "kestrovane-stats stream -a |max mean min sum"
    "kestrovane-stats infos -g |client ip year"
    "kestrovane-stats usage --to|--top --totals"
    "kestrovane-stats usage --by client,mo|client,month"
    "kestrovane-stats usage -b day,hour|day,hour day,hour-of-day"
    "kestrovane-stats usage --metrics p|p50 p90 p95 p99"
    "kestrovane-stats usage --metrics audio,failed-|audio,failed-pct"
    "kestrovane-stats usage --sort au|audio audio-pct"
    "kestrovane-stats usage --format n|ndjson"
    "kestrovane-stats usage --since |"
    "kestrovane-stats usage -c |"
    "kestrovane-stats usage --failed rep|report_2021.csv.gz report_2022.csv"
    "kestrovane-stats usage -b client report_2022.csv oth|other.txt"
    "kestrovane-stats usage -f rep|report_2021.csv.gz report_2022.csv"
    "kestrovane-stats rep|report"
    "kestrovane-stats report --t|--ticks --title --top"
    "kestrovane-stats report --months |"
    "kestrovane-stats report -o rep|report_2021.csv.gz report_2022.csv"
    "kestrovane-stats report --top 3 rep|report_2021.csv.gz report_2022.csv"
)
for shell in bash zsh fish; do
    for entry in "${cases[@]}"; do
        line=${entry%%|*}
        expected=${entry#*|}
        got=$(complete_$shell "$line")
        # zsh completes only the last element of a list: compare that part.
        [[ $shell == zsh && $line == *,* && $expected == *,* ]] &&
            expected=$(tr ' ' '\n' <<<"$expected" | sed 's/.*,//' | xargs)
        [[ $got == "$expected" ]] || fail "$shell completing '$line': expected '$expected', got '$got'"
    done
done

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "bash, zsh and fish completions: all checks passed"
