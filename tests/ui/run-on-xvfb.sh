#!/usr/bin/env bash
# Runs a test program on an X server of its own.
# Usage: run-on-xvfb.sh WATCHDOG_SECONDS SCREEN COMMAND...   (SCREEN as in 1280x1024x24)
#
# Xvfb picks a free display itself and writes its number once it accepts clients
# (-displayfd), so parallel runs never share a display and nothing waits for a readiness
# signal that can arrive before it is waited for. A program still running after
# WATCHDOG_SECONDS has every thread's stack printed (by gdb) and is ended as a failure, so a
# hang shows where it hangs instead of running into the test's time-out silently.
set -uo pipefail
watchdog=$1 screen=$2
shift 2

work=$(mktemp -d)
xvfb=
cleanup() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null
        wait "$xvfb" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for ((tenths = 0; ; ++tenths)); do
    read -r display 2>/dev/null <"$work/display" && [ -n "$display" ] && break
    if ! kill -0 "$xvfb" 2>/dev/null || ((tenths >= 300)); then
        echo "Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done

DISPLAY=":$display" "$@" &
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
