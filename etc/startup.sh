#!/bin/sh
# startup.sh - starts, stops and restarts the Halvoren machine of this home.
#
#   startup.sh start | stop | restart
#
# Installed by ./run.sh as <home>/etc/startup.sh; "hvpmgr install" links the init script to
# it and the configurators run it with "restart". The home is the directory above the one
# this script lies in (links followed). start runs "hvpmgr startup" unless a process manager
# already runs; stop runs "hvpmgr shutdown" when one runs and waits until it has ended;
# restart does both in turn. Each waits at most a minute and ends 0 when the machine is in
# the state asked for, 1 otherwise.
#
# The network manager announces its machine by broadcast, so ./run.sh names here the network
# namespace in which it runs this home's machine; the process manager is then run inside it
# (unless this script already runs there). An empty name runs it where this script runs.
netns=""

script="$(readlink -f -- "$0")" || exit 1
HVHOME="$(dirname -- "$(dirname -- "$script")")"
LD_LIBRARY_PATH="$HVHOME/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export HVHOME LD_LIBRARY_PATH
pmgr="$HVHOME/bin/hvpmgr"

# inns - runs the command inside the machine's namespace
inns() {
    if [ -n "$netns" ] && [ "$(ip netns identify $$ 2>/dev/null)" != "$netns" ]; then
        ip netns exec "$netns" env HVHOME="$HVHOME" LD_LIBRARY_PATH="$LD_LIBRARY_PATH" "$@"
    else
        "$@"
    fi
}

running() { inns "$pmgr" status >/dev/null 2>&1; }

# await - waits up to a minute until the machine runs (up) or runs no longer (down)
await() {
    n=0
    while [ "$n" -lt 600 ]; do
        if running; then
            [ "$1" = up ] && return 0
        else
            [ "$1" = down ] && return 0
        fi
        sleep 0.1
        n=$((n + 1))
    done
    return 1
}

start() {
    running && return 0
    # The detached process manager must not hold the caller's terminal or pipes open.
    inns "$pmgr" startup </dev/null >"$HVHOME/startup.out" 2>&1 || return 1
    await up
}

stop() {
    running || return 0
    inns "$pmgr" shutdown </dev/null >/dev/null 2>&1
    await down
}

case "${1:-}" in
start) start ;;
stop) stop ;;
restart) stop && start ;;
*)
    echo "usage: $0 start|stop|restart" >&2
    exit 2
    ;;
esac
