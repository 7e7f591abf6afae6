# Sourced by the benchmark scripts that need the catalogue service.
#   start_service BINARY LOG [ARGUMENTS...]
# starts it on a free loopback port (it names the port on its error stream,
# which goes to LOG) and sets pid and port; fails, showing the log, when it
# does not come up. stop_service ends it, if it was started.
pid=""
start_service() {
    local binary="$1" log="$2"
    shift 2
    "$binary" --listen 127.0.0.1:0 "$@" 2>"$log" &
    pid=$!
    port=""
    for _ in $(seq 1 300); do
        port="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\),.*/\1/p' "$log" | head -n1)"
        [ -n "$port" ] && return 0
        kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; return 1; }
        sleep 0.1
    done
    echo "the service did not start" >&2
    return 1
}

stop_service() {
    if [ -n "$pid" ]; then
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
}
