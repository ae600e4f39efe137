# Bash completion of kestrovane-stats: command words, each command's options and their values.

# Prints the long option of command $1 that the (possibly shortened) long option $2 names, or
# nothing when it names none or more than one, as the program itself resolves prefixes.
_kestrovane_stats_long_option() {
    local opt found=''
    for opt in $(_kestrovane_stats_options "$1"); do
        [[ $opt == --* && $opt == "$2"* ]] || continue
        [[ $opt == "$2" ]] && { printf '%s\n' "$opt"; return; }
        [[ -n $found ]] && return
        found=$opt
    done
    [[ -n $found ]] && printf '%s\n' "$found"
}

# The words of `usage` values: keys, measures, units (canonical first) and formats.
_kestrovane_stats_usage_keys="client ip year month day hour hour-of-day weekday status"
_kestrovane_stats_usage_measures="connections failed failed-pct audio mean min max p50 p90 p95 p99 ticks clients ips first last audio-pct"
_kestrovane_stats_usage_units="s m h second seconds minute minutes hour hours"
_kestrovane_stats_usage_formats="text csv tsv json ndjson"

# Completes the last element of the comma-separated list $2 from the words $1, keeping the
# elements before it.
_kestrovane_stats_comma_list() {
    local done=
    [[ $2 == *,* ]] && done=${2%,*},
    mapfile -t COMPREPLY < <(compgen -P "$done" -W "$1" -- "${2##*,}")
    compopt -o nospace 2>/dev/null
}

# Completes file names, with bash-completion's helper when it is there.
_kestrovane_stats_files() {
    compopt -o filenames 2>/dev/null
    if declare -F _filedir >/dev/null; then
        _filedir
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

# Prints the options of command $1 (the top level when empty), in the order help shows them.
_kestrovane_stats_options() {
    case $1 in
        connection) echo "-h --help -m --month -y --year -d --day -c --client -g --get -f --file -r --report" ;;
        stream) echo "-h --help -m --month -y --year -d --day -u --unit -a --duration -c --client -s --select -f --file -t --ticks -r --report" ;;
        infos) echo "-h --help -g --get -f --file" ;;
        usage) echo "-h --help -b --by --metrics --since --until -y --year -m --month -d --day -c --client --ip --failed --ok -u --unit -t --ticks --sort --top --totals --format -f --file" ;;
        report) echo "-h --help -o --output --title --top --months --since --until -y --year -m --month -d --day -c --client --ip -t --ticks -f --file" ;;
        *) echo "-h --help --version" ;;
    esac
}

_kestrovane_stats() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}

    # The command is the first word after the program name that is not an option.
    local cmd='' i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            connection | stream | infos | usage | report)
                cmd=${COMP_WORDS[i]}
                break
                ;;
            -*) ;;
            *) break ;;
        esac
    done

    if [[ -z $cmd ]]; then
        if ((i < COMP_CWORD)); then
            COMPREPLY=() # a word that is no command: the program will refuse it
        elif [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$(_kestrovane_stats_options '')" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "connection stream infos usage report" -- "$cur")
        fi
        return
    fi

    # COMP_WORDBREAKS holds '=' by default, so "--get=fi" arrives as "--get" "=" "fi".
    local opt=$prev
    if [[ $cur == = && $prev == --* ]]; then
        opt=$prev
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD >= 2)) && [[ ${COMP_WORDS[COMP_CWORD - 2]} == --* ]]; then
        opt=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == -* ]]; then
        opt=
    fi
    if [[ $opt == --?* ]]; then
        opt=$(_kestrovane_stats_long_option "$cmd" "$opt")
    fi

    if [[ $cmd == usage ]]; then
        _kestrovane_stats_usage "$opt"
        return
    fi
    if [[ $cmd == report ]]; then
        _kestrovane_stats_report "$opt"
        return
    fi

    local values=
    case $opt in
        -g | --get)
            case $cmd in
                connection) values="first last total failed client ip year" ;;
                infos) values="client ip year" ;;
            esac
            ;;
        -a | --duration) [[ $cmd == stream ]] && values="min max mean sum" ;;
        -s | --select) [[ $cmd == stream ]] && values="server client month detail ip year" ;;
        -u | --unit) [[ $cmd == stream ]] && values="s second m minute h houre S M H" ;;
        -r | --report) [[ $cmd != infos ]] && values="on off" ;;
        -f | --file)
            _kestrovane_stats_files
            return
            ;;
        -m | --month | -y | --year | -d | --day | -c | --client | -t | --ticks)
            COMPREPLY=() # free values: nothing sensible to offer
            return
            ;;
    esac
    if [[ -n $values ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$values" -- "$cur")
        return
    fi

    mapfile -t COMPREPLY < <(compgen -W "$(_kestrovane_stats_options "$cmd")" -- "$cur")
}

# Completes a word of `usage` that follows the option $1 (empty when it follows none): a value of
# that option, an option, or a data file.
_kestrovane_stats_usage() {
    case $1 in
        -b | --by) _kestrovane_stats_comma_list "$_kestrovane_stats_usage_keys" "$cur" ;;
        --metrics) _kestrovane_stats_comma_list "$_kestrovane_stats_usage_measures" "$cur" ;;
        --sort) mapfile -t COMPREPLY < <(compgen -W "$_kestrovane_stats_usage_measures" -- "$cur") ;;
        -u | --unit) mapfile -t COMPREPLY < <(compgen -W "$_kestrovane_stats_usage_units" -- "$cur") ;;
        --format) mapfile -t COMPREPLY < <(compgen -W "$_kestrovane_stats_usage_formats" -- "$cur") ;;
        -f | --file) _kestrovane_stats_files ;;
        --since | --until | -y | --year | -m | --month | -d | --day | -c | --client | --ip | -t | \
            --ticks | --top)
            COMPREPLY=() # free values: nothing sensible to offer
            ;;
        *)
            if [[ $cur == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "$(_kestrovane_stats_options usage)" -- "$cur")
            else
                _kestrovane_stats_files # the data files are also given as plain words
            fi
            ;;
    esac
}

# Completes a word of `report` that follows the option $1 (empty when it follows none): the page
# file, a data file, an option, or nothing for a free value.
_kestrovane_stats_report() {
    case $1 in
        -o | --output | -f | --file) _kestrovane_stats_files ;;
        --title | --top | --months | --since | --until | -y | --year | -m | --month | -d | --day | \
            -c | --client | --ip | -t | --ticks)
            COMPREPLY=() # free values: nothing sensible to offer
            ;;
        *)
            if [[ $cur == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "$(_kestrovane_stats_options report)" -- "$cur")
            else
                _kestrovane_stats_files # the data files are also given as plain words
            fi
            ;;
    esac
}

complete -F _kestrovane_stats kestrovane-stats
