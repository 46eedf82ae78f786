#!/usr/bin/env bash
# Installs what is needed, builds Halvoren, installs it into a home directory (./hvhome, or
# $HVHOME), runs the library self-check and brings a machine up there: the process manager
# (hvpmgr startup), which starts the communications manager, the network manager and, at
# start of day, the auditor (hvavp), the schedule manager (hvsched), the log daemon
# (hvlogdaemon) and the media manager (hvmedmgr). A
# machine that already runs in that home is left alone.
#
# The network manager announces its machine by broadcast, so the machine runs in a network
# namespace of its own that has only loopback (made with `ip netns add`, named after the
# home), unless --real-network is given: then it runs on this host's own network and finds
# the other machines there.
set -euo pipefail
real_network=false
for arg in "$@"; do
    case "$arg" in
    --real-network) real_network=true ;;
    *)
        echo "usage: $0 [--real-network]" >&2
        exit 2
        ;;
    esac
done
# A relative $HVHOME is taken from where the script was called; the daemons need it whole.
[ -z "${HVHOME:-}" ] || HVHOME="$(realpath -m -- "$HVHOME")"
cd "$(dirname "$0")"
./scripts/setup.sh
# $HV_BUILD_DIR names a build directory already configured (a benchmark's own): it is built
# as it stands and installed from; by default ./build is configured here.
build="${HV_BUILD_DIR:-build}"
[ -n "${HV_BUILD_DIR:-}" ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHV_BENCH=OFF >/dev/null
daemons=(hvpmgr hvcmgr hvnmgr hvavp hvsched hvlogdaemon hvmedmgr hvrepdbmngr hvjobmgr hvdevmgr hvchgmgr hvdataplugin hvbackupdriver hvmeddbcheck
         hvplgnotify hvplgscript hvsysexec hvbrowsedb hvcoreplg hvplgreport hvsendmail hvreport hvstatsmngr cmdrelay hvguiproxy
         hvpitupdate hvdevspread hvaddviewmethods)
# The package tools, the configuration update tool and the text configurator; the process
# manager hands a start over to bin/latemodule when deferred installs wait. The upgrade tools
# run as start-of-day entries of an upgraded server, the canned content installers from a new
# one's application.cfg.
tools=(addmodule dropmodule latemodule hvconfigupdate hvtextsetup hvschedquillonupgrade hvendupgrade
       hvaddcannedreports hvaddcannednotifications hvadddefaultsets)
# The X configurator and the administration GUI with its foreman go into bin and the install
# wizard the configurator starts into util (all stand on Motif, which scripts/setup.sh installs).
xtools=(hvconfigurator hvguiforeman hvguidisplay)
utils=(hvsetup)
cmake --build "$build" --target hvselfcheck "${daemons[@]}" "${tools[@]}" "${xtools[@]}" "${utils[@]}"
HVHOME="${HVHOME:-$PWD/hvhome}"
export HVHOME
export LD_LIBRARY_PATH="$HVHOME/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
pmgr="$HVHOME/bin/hvpmgr"

# The namespace of this home: the same name on every run, so a later run finds the machine.
netns=""
inns=()
if ! $real_network; then
    netns="halvoren-$(printf '%s' "$HVHOME" | sha1sum | cut -c1-10)"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    if ! $SUDO ip netns list | grep -qx -- "$netns\( .*\)\?"; then
        $SUDO ip netns add "$netns"
    fi
    $SUDO ip -n "$netns" link set lo up
    inns=($SUDO ip netns exec "$netns" env HVHOME="$HVHOME" LD_LIBRARY_PATH="$LD_LIBRARY_PATH")
fi

running() { [ -x "$pmgr" ] && "${inns[@]}" "$pmgr" status >/dev/null 2>&1; }
# closing - the commands of this machine, each whole as it is typed here, and where it
# keeps its traces and log pages
closing() {
    # quoted, so that a home whose path holds a space is typed as printed
    local prefix="" bin env traces
    bin="$(printf '%q' "$HVHOME/bin")"
    env="HVHOME=$(printf '%q' "$HVHOME") LD_LIBRARY_PATH=$(printf '%q' "$HVHOME/lib")"
    if [ -n "$netns" ]; then
        echo "It runs in the network namespace $netns (loopback only); its commands run there:"
        prefix="${SUDO:+$SUDO }ip netns exec $netns env "
    fi
    echo "  back up a directory:  $prefix$env $bin/hvbackupdriver backup Nightly /some/dir"
    echo "  restore it elsewhere: $prefix$env $bin/hvbackupdriver restore Again Nightly /some/copy"
    echo "  list the backup:      $prefix$env $bin/hvbackupdriver browse Nightly"
    echo "  the GUI on a display: $prefix$env DISPLAY=${DISPLAY:-:0} $bin/hvguiforeman --gui $bin/hvguidisplay"
    echo "  a report:             $prefix$env HALVORENCLIACCOUNT=admin $bin/hvreport -help class"
    echo "  its state:            $prefix$env $bin/hvpmgr status"
    echo "  stop the machine:     $prefix$env $bin/hvpmgr shutdown"
    echo "  restart the machine:  $(printf '%q' "$HVHOME/etc/startup.sh") restart   (or start, stop)"
    if [ -n "$netns" ]; then
        echo "  then, when the machine is no longer wanted, remove its namespace: ${SUDO:+$SUDO }ip netns delete $netns"
    fi
    echo "Media: the disk-file library $HVHOME/library (slots/*/VOL*, drives/1)."
    echo "Log pages: $HVHOME/logs/log-N; as text: $env $bin/hvbackupdriver log"
    # Tracing to files is off unless configure.cfg turns it on; its directory may be named there.
    traces="$(awk -v home="$HVHOME" '
        /^[ \t]*\[/ { stanza = tolower($0); gsub(/[ \t]/, "", stanza) }
        {
            line = $0; sub(/^[ \t]+/, "", line); sub(/[ \t\r]+$/, "", line)
            at = index(line, "="); key = tolower(substr(line, 1, at - 1)); sub(/[ \t]+$/, "", key)
            value = substr(line, at + 1); sub(/^[ \t]+/, "", value)
        }
        at && stanza == "[trace]" && key == "trace to file" { on = tolower(value) == "true" }
        at && stanza == "[directories]" && key == "trace" { dir = value }
        END { if (on) print (dir != "" ? dir : home "/trace") }' "$HVHOME/config/configure.cfg" 2>/dev/null || true)"
    if [ -n "$traces" ]; then
        echo "Traces: $traces, a file per program (hvpmgr<date and time>.log, hvcmgr.log, hvnmgr.log, ...)."
    else
        echo "Traces: none are written to files; with \"Trace To File=true\" in the [Trace] stanza of"
        echo "  $HVHOME/config/configure.cfg each program writes its own under $HVHOME/trace from its next start."
    fi
}

if running; then
    # Replacing the programs or the library under running daemons would break them, and
    # a second process manager refuses to start while one holds the home's pid file.
    echo "A process manager already runs in $HVHOME: nothing installed or started."
    "${inns[@]}" "$pmgr" status || true
    closing
    exit 0
fi

cmake --install "$build" --prefix "$HVHOME" >/dev/null
# Copied in place and only when changed: the process manager's shared-memory keys come
# from its program file's inode, and a steady inode lets a new run remove the block that
# a crashed one left behind.
for d in "${daemons[@]}" "${tools[@]}" "${xtools[@]}"; do
    cmp -s "$build/bin/$d" "$HVHOME/bin/$d" || cp "$build/bin/$d" "$HVHOME/bin/$d"
done
mkdir -p "$HVHOME/util"
for u in "${utils[@]}"; do
    cmp -s "$build/bin/$u" "$HVHOME/util/$u" || cp "$build/bin/$u" "$HVHOME/util/$u"
done
# The home's init script: it runs the process manager in this home's namespace (none with
# --real-network), so the configurators' restart and an init link start the machine there.
mkdir -p "$HVHOME/etc"
sed "s|^netns=\"\"\$|netns=\"$netns\"|" etc/startup.sh >"$HVHOME/etc/startup.sh.new"
chmod 755 "$HVHOME/etc/startup.sh.new"
mv -f "$HVHOME/etc/startup.sh.new" "$HVHOME/etc/startup.sh"
echo "Installed into $HVHOME"
./scripts/machine-defaults.sh "$HVHOME"
"$HVHOME/bin/hvselfcheck"

# The detached process manager must not hold this script's output open.
out="$HVHOME/startup.out"
pidfile="$HVHOME/etc/hvpmgr.pid"
before="$(tr -dc 0-9 2>/dev/null <"$pidfile" || true)"
"${inns[@]}" "$pmgr" startup </dev/null >"$out" 2>&1
# Up: the process manager holds its lock and has started the communications manager and
# the network manager (it starts the second only once the first reported in). A process
# manager that wrote its pid and is gone (or a zombie) has failed.
gone() {
    local state
    state="$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)"
    [ -z "$state" ] || [ "$state" = Z ]
}
up=false
for _ in $(seq 300); do
    pid="$(tr -dc 0-9 2>/dev/null <"$pidfile" || true)"
    if [ -n "$pid" ] && [ "$pid" != "$before" ]; then
        gone "$pid" && break
        if running && [ "$(pgrep -c -P "$pid" || true)" -ge 2 ]; then
            up=true
            break
        fi
    fi
    sleep 0.1
done
if ! $up || ! running; then
    echo "The machine did not come up." >&2
    cat "$out" >&2
    echo "Its traces, where it wrote any, are under $HVHOME/trace." >&2
    # Daemons of an earlier run that lost their process manager keep its shared memory
    # attached and the comms port bound; they are named here, not stopped.
    for exe in /proc/[0-9]*/exe; do
        case "$(readlink "$exe" 2>/dev/null)" in
        "$HVHOME"/bin/*)
            p="${exe#/proc/}"
            echo "Still running from an earlier start: pid ${p%/exe} ($(tr '\0' ' ' <"/proc/${p%/exe}/cmdline"))" >&2
            ;;
        esac
    done
    "${inns[@]}" "$pmgr" status || true
    exit 1
fi
"${inns[@]}" "$pmgr" status
closing
