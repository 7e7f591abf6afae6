# Shell pieces the benchmarks share; sourced, with `work` set to the run's own folder.

# Starts the catalogue service (binary $1, further options after it) on a free loopback
# port, its data in $work/data and its log in $work/service.log. Sets service_pid, and port
# once the service names it; false (and no service left running) when it did not start.
start_service() {
    local binary="$1"
    shift
    "$binary" --listen 127.0.0.1:0 --data "$work/data" "$@" 2>"$work/service.log" &
    service_pid=$!
    port=""
    for _ in $(seq 1 300); do
        port="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/service.log" | head -n1)"
        [ -n "$port" ] && return 0
        kill -0 "$service_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
    cat "$work/service.log" >&2
    echo "the service did not start" >&2
    return 1
}

# The median of the numbers on standard input, one a line; "-" for none.
median() {
    sort -n | awk '{a[NR]=$1} END {if (NR == 0) {print "-"} else if (NR % 2) {print a[(NR+1)/2]} else {print (a[NR/2] + a[NR/2+1]) / 2}}'
}
