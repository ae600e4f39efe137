# Prints, sorted and on one line, the candidates zsh offers at the end of a command line, as an
# interactive shell would (the completion system runs only inside the line editor, so a shell is
# driven through a pseudo-terminal).
# Usage: zsh -f zsh_complete.zsh FOLDER_HOLDING_THE_COMPLETION LINE
zmodload zsh/zpty

# Reads the shell's output up to the text $1, adding it to `out`. A plain read would stop at the
# end of a line, and a prompt has none.
out=''
read_until() {
    local chunk
    zpty -r z chunk "*${(b)1}" && out+=$chunk
}

zpty z zsh -f -i
zpty -w z "PS1='' PROMPT_EOL_MARK='' fpath=($1 \$fpath); autoload -U compinit; compinit -u -D"
# Each candidate is printed on a line of its own as "HIT=word", after a line feed since the echo
# of the typed line has none; markers are split in the source so that the echo never matches them.
zpty -w z 'comptest() { compadd() { builtin compadd -O __hits "$@"; local h; print; for h in $__hits; print -r -- "HIT""=$h"; builtin compadd "$@" }; _main_complete "$@"; unfunction compadd }'
# ^T is no prefix of other keys, so it acts at once, whatever follows it.
zpty -w z 'zle -C ct complete-word comptest; bindkey "^T" ct; print READY""=1'
read_until READY=1
# Keys typed before the line editor runs would reach the shell as a plain line; it announces
# itself by turning bracketed paste on.
out=${out#*READY=1}
read_until $'\e[?2004h'
out=${out#*$'\e[?2004h'}
zpty -n -w z "$2"$'\C-t'
zpty -w z $'\C-u'"print DONE""=1"
read_until DONE=1
hits=()
for line in "${(@f)${out//$'\r'/}}"; do
    [[ $line == HIT=* ]] && hits+=(${line#HIT=})
done
print -r -- ${(ou)hits}
zpty -d z
