#!/usr/bin/env bash
# Installs a build into a scratch prefix and checks the binary, manual page and the completions.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail

build_dir=$1
source_dir=$2
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

if ! cmake --install "$build_dir" --prefix "$prefix" >"$prefix/install.log" 2>&1; then
    cat "$prefix/install.log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
fi

binary=$prefix/bin/kestrovane-stats
man_page=$prefix/share/man/man1/kestrovane-stats.1.gz
completion=$prefix/share/bash-completion/completions/kestrovane-stats
zsh_completion=$prefix/share/zsh/vendor-completions/_kestrovane-stats
fish_completion=$prefix/share/fish/vendor_completions.d/kestrovane-stats.fish
for f in "$binary" "$man_page" "$completion" "$zsh_completion" "$fish_completion"; do
    [[ -f $f ]] || fail "not installed: ${f#"$prefix"/}"
done
[[ -x $binary ]] || fail "binary is not executable"
((failures == 0)) || exit 1

version=$("$binary" --version)
[[ $version == "kestrovane-stats 1.1.0" ]] || fail "--version printed '$version'"

# The installed page must be the one in the source tree.
zcat "$man_page" | cmp -s - "$source_dir/docs/kestrovane-stats.1" ||
    fail "installed manual page differs from docs/kestrovane-stats.1"

# Every help text the program shows must stand in the manual page, word for word.
page_text=$(sed -e "s/\\\\(aq/'/g" -e 's/\\-/-/g' "$source_dir/docs/kestrovane-stats.1")
help_texts() {
    # Keeps what follows the option column of each help line; a line holding only options is
    # dropped, and a line without an option column is a help text wrapped under its options.
    "$binary" "$@" | sed -nE '/^(options|positional arguments):$/,$ {
        /:$/d
        s/^ +//
        /^$/d
        /^[^ ]+( [^ ]+)*  +[^ ]/ { s/^[^ ]+( [^ ]+)*  +//; p; d; }
        /^[-{]/d
        p
    }'
}
for cmd in "" connection stream infos usage report; do
    texts=$(help_texts $cmd -h)
    [[ -n $texts ]] || fail "no help texts read from '$cmd -h'"
    # A command's texts are looked for in its own subsection and among the options of every level.
    section=$page_text
    [[ -n $cmd ]] && section=$(sed -n -e "/^\.SS $cmd\$/,/^\.S[SH] /p" \
        -e '/^\.SH OPTIONS$/,/^\.SH /p' <<<"$page_text")
    while IFS= read -r text; do
        grep -qF -- "$text" <<<"$section" ||
            fail "help text of '${cmd:-top level}' missing from the manual page: '$text'"
    done <<<"$texts"
done

# The page must render without a single warning; man may be absent on a minimal system.
if command -v man >/dev/null && man --version >/dev/null 2>&1 && command -v groff >/dev/null; then
    rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 MAN_DISABLE_SECCOMP=1 \
        man --warnings -l "$man_page" 2>"$prefix/man.err")
    if [[ -s $prefix/man.err ]]; then
        fail "man reported: $(cat "$prefix/man.err")"
    fi
    grep -q '^NAME' <<<"$rendered" || fail "rendered page has no NAME section"
    grep -q 'EXIT STATUS' <<<"$rendered" || fail "rendered page has no EXIT STATUS section"
else
    echo "SKIP: man or groff is not installed; the page was not rendered"
fi

# Completion cases: the command line up to the cursor, then the expected candidates (sorted).
# '=' is split off into a word of its own, as bash does with its default COMP_WORDBREAKS.
scratch=$prefix/files
mkdir -p "$scratch"
touch "$scratch/report_2021.csv.gz" "$scratch/report_2022.csv" "$scratch/other.txt"
cases=(
    "kestrovane-stats st|stream"
    "kestrovane-stats |connection infos report stream usage"
    "kestrovane-stats -|--help --version -h"
    "kestrovane-stats stream -a |max mean min sum"
    "kestrovane-stats stream --duration=|max mean min sum"
    "kestrovane-stats stream --du=m|max mean min"
    "kestrovane-stats stream -s d|detail"
    "kestrovane-stats stream -a sum -s |client detail ip month server year"
    "kestrovane-stats stream -u |H M S h houre m minute s second"
    "kestrovane-stats connection -g |client failed first ip last total year"
    "kestrovane-stats connection -m 7 -g l|last"
    "kestrovane-stats infos -g |client ip year"
    "kestrovane-stats infos --get=|client ip year"
    "kestrovane-stats infos --|--file --get --help"
    "kestrovane-stats stream --du|--duration"
    "kestrovane-stats stream --d|--day --duration"
    "kestrovane-stats stream -a max --t|--ticks"
    "kestrovane-stats connection --u|"
    "kestrovane-stats stream -f report|report_2021.csv.gz report_2022.csv"
    "kestrovane-stats infos --file=rep|report_2021.csv.gz report_2022.csv"
    "kestrovane-stats stream -m |"
    "kestrovane-stats other |"
    "kestrovane-stats us|usage"
    "kestrovane-stats usage --to|--top --totals"
    "kestrovane-stats usage --m|--metrics --month"
    "kestrovane-stats usage -b |client day hour hour-of-day ip month status weekday year"
    "kestrovane-stats usage --by client,mo|client,month"
    "kestrovane-stats usage --by=client,hour|client,hour client,hour-of-day"
    "kestrovane-stats usage --metrics p|p50 p90 p95 p99"
    "kestrovane-stats usage --metrics audio,failed-|audio,failed-pct"
    "kestrovane-stats usage --sort au|audio audio-pct"
    "kestrovane-stats usage -u |h hour hours m minute minutes s second seconds"
    "kestrovane-stats usage --format |csv json ndjson text tsv"
    "kestrovane-stats usage --form=n|ndjson"
    "kestrovane-stats usage --since |"
    "kestrovane-stats usage --top |"
    "kestrovane-stats usage --failed rep|report_2021.csv.gz report_2022.csv"
    "kestrovane-stats usage -b client report_2022.csv oth|other.txt"
    "kestrovane-stats usage -f rep|report_2021.csv.gz report_2022.csv"
    "kestrovane-stats stream -u m|m minute"
)
for entry in "${cases[@]}"; do
    line=${entry%%|*}
    expected=${entry#*|}
    got=$(
        cd "$scratch" && bash --norc --noprofile -c '
            source "$1"
            line=${2//=/ = }
            read -ra COMP_WORDS <<<"$line"
            # A trailing blank starts a new, empty word; "=" at the end is the current word.
            [[ $line == *" " && ${line: -3} != " = " ]] && COMP_WORDS+=("")
            COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            COMP_LINE=$2
            COMP_POINT=${#2}
            _kestrovane_stats kestrovane-stats "${COMP_WORDS[COMP_CWORD]}" \
                "${COMP_WORDS[COMP_CWORD - 1]}"
            printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | xargs
        ' completion "$completion" "$line"
    )
    [[ $got == "$expected" ]] || fail "completing '$line': expected '$expected', got '$got'"
done

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "install layout, manual page and completion: all checks passed"
