# Fish completion of kestrovane-stats: command words, each command's options and their values.

# Prints the words $argv, each after the elements of the comma-separated list already typed in
# the current word, so that the last element is completed.
function __kestrovane_stats_comma_list
    set -l token (commandline -ct | string replace -r -- '^--?[^=]*=' '')
    set -l done (string replace -r -- '[^,]*$' '' $token)
    for word in $argv
        echo $done$word
    end
end

set -l keys client ip year month day hour hour-of-day weekday status
set -l measures connections failed failed-pct audio mean min max p50 p90 p95 p99 ticks clients ips first last audio-pct
set -l units s m h second seconds minute minutes hour hours
set -l formats text csv tsv json ndjson

set -l commands connection stream infos usage report
complete -c kestrovane-stats -f
complete -c kestrovane-stats -n "not __fish_seen_subcommand_from $commands" -s h -l help -d 'show this help message and exit'
complete -c kestrovane-stats -n "not __fish_seen_subcommand_from $commands" -l version -d 'show the version number and exit'
complete -c kestrovane-stats -n "not __fish_seen_subcommand_from $commands" -a connection -d 'dates and numbers of the connections'
complete -c kestrovane-stats -n "not __fish_seen_subcommand_from $commands" -a stream -d 'statistics of the transcribed audio durations'
complete -c kestrovane-stats -n "not __fish_seen_subcommand_from $commands" -a infos -d 'the distinct clients, ip addresses or years'
complete -c kestrovane-stats -n "not __fish_seen_subcommand_from $commands" -a usage -d 'connections, failures and audio per client, date, address or status'
complete -c kestrovane-stats -n "not __fish_seen_subcommand_from $commands" -a report -d 'one self-contained HTML page of the server usage'

# Options, command by command, in the order help shows them.
set -l c '__fish_seen_subcommand_from connection'
complete -c kestrovane-stats -n $c -s h -l help -d 'show this help message and exit'
complete -c kestrovane-stats -n $c -s m -l month -x -d 'month'
complete -c kestrovane-stats -n $c -s y -l year -x -d 'year'
complete -c kestrovane-stats -n $c -s d -l day -x -d 'day of the month'
complete -c kestrovane-stats -n $c -s c -l client -x -d 'client'
complete -c kestrovane-stats -n $c -s g -l get -x -a 'first last total failed client ip year' -d 'get info'
complete -c kestrovane-stats -n $c -s f -l file -r -F -d 'data file path'
complete -c kestrovane-stats -n $c -s r -l report -x -a 'on off' -d 'generate report'

set -l c '__fish_seen_subcommand_from stream'
complete -c kestrovane-stats -n $c -s h -l help -d 'show this help message and exit'
complete -c kestrovane-stats -n $c -s m -l month -x -d 'month'
complete -c kestrovane-stats -n $c -s y -l year -x -d 'year'
complete -c kestrovane-stats -n $c -s d -l day -x -d 'day of the month'
complete -c kestrovane-stats -n $c -s u -l unit -x -a 's second m minute h houre S M H' -d 'unit'
complete -c kestrovane-stats -n $c -s a -l duration -x -a 'min max mean sum' -d 'duration'
complete -c kestrovane-stats -n $c -s c -l client -x -d 'client'
complete -c kestrovane-stats -n $c -s s -l select -x -a 'server client month detail ip year' -d 'select'
complete -c kestrovane-stats -n $c -s f -l file -r -F -d 'data file path'
complete -c kestrovane-stats -n $c -s t -l ticks -x -d 'seconds per tick'
complete -c kestrovane-stats -n $c -s r -l report -x -a 'on off' -d 'generate report'

set -l c '__fish_seen_subcommand_from infos'
complete -c kestrovane-stats -n $c -s h -l help -d 'show this help message and exit'
complete -c kestrovane-stats -n $c -s g -l get -x -a 'client ip year' -d 'show group of data by category'
complete -c kestrovane-stats -n $c -s f -l file -r -F -d 'data file path'

set -l c '__fish_seen_subcommand_from usage'
complete -c kestrovane-stats -n $c -F -d 'data file'
complete -c kestrovane-stats -n $c -s h -l help -d 'show this help message and exit'
complete -c kestrovane-stats -n $c -s b -l by -x -a "(__kestrovane_stats_comma_list $keys)" -d 'group by keys'
complete -c kestrovane-stats -n $c -l metrics -x -a "(__kestrovane_stats_comma_list $measures)" -d 'measures'
complete -c kestrovane-stats -n $c -l since -x -d 'from this period on'
complete -c kestrovane-stats -n $c -l until -x -d 'up to the end of this period'
complete -c kestrovane-stats -n $c -s y -l year -x -d 'only this year'
complete -c kestrovane-stats -n $c -s m -l month -x -d 'only this month'
complete -c kestrovane-stats -n $c -s d -l day -x -d 'only this day of the month'
complete -c kestrovane-stats -n $c -s c -l client -x -d 'only this client'
complete -c kestrovane-stats -n $c -l ip -x -d 'only this address'
complete -c kestrovane-stats -n $c -l failed -d 'only failed connections'
complete -c kestrovane-stats -n $c -l ok -d 'only established connections'
complete -c kestrovane-stats -n $c -s u -l unit -x -a "$units" -d 'unit of durations'
complete -c kestrovane-stats -n $c -s t -l ticks -x -d 'seconds per tick'
complete -c kestrovane-stats -n $c -l sort -x -a "$measures" -d 'sort by this measure'
complete -c kestrovane-stats -n $c -l top -x -d 'keep the first N rows'
complete -c kestrovane-stats -n $c -l totals -d 'add the (total) row'
complete -c kestrovane-stats -n $c -l format -x -a "$formats" -d 'output format'
complete -c kestrovane-stats -n $c -s f -l file -r -F -d 'data file to read'

set -l c '__fish_seen_subcommand_from report'
complete -c kestrovane-stats -n $c -F -d 'data file'
complete -c kestrovane-stats -n $c -s h -l help -d 'show this help message and exit'
complete -c kestrovane-stats -n $c -s o -l output -r -F -d 'write the page to this file'
complete -c kestrovane-stats -n $c -l title -x -d 'the page title'
complete -c kestrovane-stats -n $c -l top -x -d 'clients and addresses shown'
complete -c kestrovane-stats -n $c -l months -x -d 'months in the billing table'
complete -c kestrovane-stats -n $c -l since -x -d 'from this period on'
complete -c kestrovane-stats -n $c -l until -x -d 'up to the end of this period'
complete -c kestrovane-stats -n $c -s y -l year -x -d 'only this year'
complete -c kestrovane-stats -n $c -s m -l month -x -d 'only this month'
complete -c kestrovane-stats -n $c -s d -l day -x -d 'only this day of the month'
complete -c kestrovane-stats -n $c -s c -l client -x -d 'only this client'
complete -c kestrovane-stats -n $c -l ip -x -d 'only this address'
complete -c kestrovane-stats -n $c -s t -l ticks -x -d 'seconds per tick'
complete -c kestrovane-stats -n $c -s f -l file -r -F -d 'data file to read'
