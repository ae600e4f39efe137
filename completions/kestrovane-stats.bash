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

# Prints the options of command $1 (the top level when empty), in the order help shows them.
_kestrovane_stats_options() {
    case $1 in
        connection) echo "-h --help -m --month -y --year -d --day -c --client -g --get -f --file -r --report" ;;
        stream) echo "-h --help -m --month -y --year -d --day -u --unit -a --duration -c --client -s --select -f --file -t --ticks -r --report" ;;
        infos) echo "-h --help -g --get -f --file" ;;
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
            connection | stream | infos)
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
            mapfile -t COMPREPLY < <(compgen -W "connection stream infos" -- "$cur")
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
            compopt -o filenames 2>/dev/null
            if declare -F _filedir >/dev/null; then
                _filedir
            else
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            fi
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

complete -F _kestrovane_stats kestrovane-stats
