# Prints, sorted and on one line, the candidates zsh offers at the end of a command line, as an
# interactive shell would (the completion system runs only inside the line editor, so a shell is
# driven through a pseudo-terminal).
# Usage: zsh -f zsh_complete.zsh FOLDER_HOLDING_THE_COMPLETION LINE
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "PS1='' PROMPT_EOL_MARK='' fpath=($1 \$fpath); autoload -U compinit; compinit -u -D"
# Each candidate is printed on a line of its own as "HIT=word", after a line feed since the echo of
# the typed line has none; the marker is split in the source so that the echo never matches it.
zpty -w z 'comptest() { compadd() { builtin compadd -O __hits "$@"; local h; print; for h in $__hits; print -r -- "HIT""=$h"; builtin compadd "$@" }; _main_complete "$@"; unfunction compadd }'
zpty -w z 'zle -C ct complete-word comptest; bindkey "^X" ct; bindkey "^Y" kill-whole-line'
zpty -w z "$2"$'\C-x'
zpty -w z $'\C-y'"print DONE""=1"
hits=()
while zpty -r z line; do
    line=${${line//$'\r'/}%$'\n'}
    [[ $line == *DONE=1* ]] && break
    [[ $line == HIT=* ]] && hits+=(${line#HIT=})
done
print -r -- ${(ou)hits}
zpty -d z
