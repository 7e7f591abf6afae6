# Shell pieces the benchmarks share; sourced. A benchmark sets `work` to a folder of
# its own, runs `trap cleanup EXIT`, and adds the processes it starts to `pids`.

pids=()
# Stops the processes of `pids`, newest first, and removes $work.
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill -TERM "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}

# Starts the catalogue service (binary $1, further options after it) on a free loopback
# port, its data in $work/data and its log in $work/service.log, and adds it to `pids`.
# Sets port once the service names it; false (and no service left running) when it did
# not start.
start_service() {
    local binary="$1" service_pid
    shift
    "$binary" --listen 127.0.0.1:0 --data "$work/data" "$@" 2>"$work/service.log" &
    service_pid=$!
    port=""
    for _ in $(seq 1 300); do
        port="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/service.log" | head -n1)"
        if [ -n "$port" ]; then
            pids+=("$service_pid")
            return 0
        fi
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
