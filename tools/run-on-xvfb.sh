#!/usr/bin/env bash
# Runs a program on an X server and a session bus of its own, as in a desktop session.
# Usage: run-on-xvfb.sh WATCHDOG_SECONDS SCREEN COMMAND...   (SCREEN as in 1280x1024x24)
#
# Xvfb picks a free display itself and writes its number once it accepts clients
# (-displayfd), so parallel runs never share a display and nothing waits for a readiness
# signal that can arrive before it is waited for. Without a session bus, the D-Bus clients
# in Qt and SDL try to start one, each from a child process forked off the many-threaded
# program; under the address sanitizer such a child can lock up before it gets to exec, and
# SDL_Init then waits for it for ever. A program still running after WATCHDOG_SECONDS has
# every thread's stack printed (by gdb) and is ended as a failure, so a hang shows where it
# hangs instead of running into a time-out silently.
set -uo pipefail
watchdog=$1 screen=$2
shift 2

work=$(mktemp -d)
servers=()
cleanup() {
    for server in "${servers[@]}"; do
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Usage: first_line FILE SERVER_PID NAME. Prints the first line the server writes to FILE, once
# it has; fails, showing the server's log, if the server ends or 30 s pass first.
first_line() {
    local file=$1 server=$2 name=$3 line tenths
    for ((tenths = 0; ; ++tenths)); do
        read -r line 2>/dev/null <"$file" && [ -n "$line" ] && break
        if ! kill -0 "$server" 2>/dev/null || ((tenths >= 300)); then
            echo "$name did not start:" >&2
            cat "$work/$name.log" >&2
            return 1
        fi
        sleep 0.1
    done
    echo "$line"
}

Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" >"$work/Xvfb.log" 2>&1 &
servers+=($!)
display=$(first_line "$work/display" $! Xvfb) || exit 1
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus" >"$work/dbus-daemon.log" 2>&1 &
servers+=($!)
bus=$(first_line "$work/bus" $! dbus-daemon) || exit 1

DISPLAY=":$display" DBUS_SESSION_BUS_ADDRESS="$bus" "$@" &
program=$!
for ((tenths = 0; tenths < watchdog * 10; ++tenths)); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$program" 2>/dev/null; then
    echo "*** still running after ${watchdog} s; the stacks of its threads:"
    if command -v gdb >/dev/null; then
        gdb -p "$program" -batch -ex "thread apply all bt 40" 2>&1 | grep -v "^\[New LWP"
    else
        echo "(gdb is not installed)"
    fi
    kill -KILL "$program"
    wait "$program"
    exit 1
fi
wait "$program"
