#!/usr/bin/env bash
# Installs what is needed, builds Halvoren, installs it into a home directory (./hvhome, or
# $HVHOME), writes a new server's defaults there (scripts/machine-defaults.sh), installs the
# packages of our plug-ins (scripts/install-plugins.sh: the data plug-in's, with addmodule),
# runs the library self-check and brings a machine up there: the process manager
# (hvpmgr startup), which starts the communications manager, the network manager and, at
# start of day, the auditor (hvavp), the schedule manager (hvsched), the log daemon
# (hvlogdaemon) and the media manager (hvmedmgr). A
# machine that already runs in that home is left alone.
#
# The network manager announces its machine by broadcast, so the machine runs in a network
# namespace of its own that has only loopback (made with `ip netns add`, named after the
# home), unless --real-network is given: then it runs on this host's own network and finds
# the other machines there; or --netns NAME: then it runs in that namespace, which the user
# has made and joined to the other machines' (a veth pair to the server's namespace).
#
# --client SERVER makes a client of the server SERVER instead of a server: no library, no
# time server, no server start of day (scripts/machine-defaults.sh --client). --name NAME
# names the machine (hostname's name by default); two machines of one domain need two names.
set -euo pipefail
usage="usage: $0 [--real-network | --netns NAME] [--client SERVER] [--name NAME]"
real_network=false
user_netns=""
client_of=""
machine_name=""
while [ $# -gt 0 ]; do
    case "$1" in
    --real-network) real_network=true; shift ;;
    --netns | --client | --name)
        if [ $# -lt 2 ] || [ -z "$2" ]; then
            echo "$usage" >&2
            exit 2
        fi
        case "$1" in
        --netns) user_netns="$2" ;;
        --client) client_of="$2" ;;
        --name) machine_name="$2" ;;
        esac
        shift 2
        ;;
    *)
        echo "$usage" >&2
        exit 2
        ;;
    esac
done
if $real_network && [ -n "$user_netns" ]; then
    echo "--real-network and --netns exclude each other: $usage" >&2
    exit 2
fi
# The namespace's name is typed into ip's commands and into the home's init script.
if [ -n "$user_netns" ] && ! [[ "$user_netns" =~ ^[A-Za-z0-9][A-Za-z0-9._-]*$ ]]; then
    echo "'$user_netns' is no network namespace name: letters, digits, '.', '_' and '-'" >&2
    exit 2
fi
for given in "$client_of" "$machine_name"; do
    if [ -n "$given" ] && ! [[ "$given" =~ ^[A-Za-z0-9][A-Za-z0-9._-]{0,62}$ ]]; then
        echo "'$given' is no machine name: letters, digits, '.', '_' and '-', at most 63" >&2
        exit 2
    fi
done
defaults_args=()
[ -z "$client_of" ] || defaults_args+=(--client "$client_of")
[ -z "$machine_name" ] || defaults_args+=(--name "$machine_name")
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
         hvpitupdate hvdevspread hvaddviewmethods hvdevicescan)
# The package tools, the configuration update tool and the text configurator; the process
# manager hands a start over to bin/latemodule when deferred installs wait. The upgrade tools
# run as start-of-day entries of an upgraded server, the canned content installers from a new
# one's application.cfg.
tools=(addmodule dropmodule latemodule hvconfigupdate hvtextsetup hvschedquillonupgrade hvendupgrade
       hvaddcannedreports hvaddcannednotifications hvadddefaultsets)
# The X configurator, the administration GUI with its foreman and the process viewer go into bin
# and the install wizard the configurator starts into util (all stand on Motif, which
# scripts/setup.sh installs).
xtools=(hvconfigurator hvguiforeman hvguidisplay hvpview)
utils=(hvsetup)
# The packages of our own plug-ins (the data plug-in's), made by the build into its packages/.
packages=(datapluginpackage)
cmake --build "$build" --target hvselfcheck "${daemons[@]}" "${tools[@]}" "${xtools[@]}" "${utils[@]}" \
    "${packages[@]}"
HVHOME="${HVHOME:-$PWD/hvhome}"
export HVHOME
export LD_LIBRARY_PATH="$HVHOME/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
pmgr="$HVHOME/bin/hvpmgr"

# The namespace of this home: the same name on every run, so a later run finds the machine.
netns=""
inns=()
if ! $real_network; then
    netns="halvoren-$(printf '%s' "$HVHOME" | sha1sum | cut -c1-10)"
    [ -z "$user_netns" ] || netns="$user_netns"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    if ! $SUDO ip netns list | grep -qx -- "$netns\( .*\)\?"; then
        if [ -n "$user_netns" ]; then
            # Its link to the other machines is the user's to make: an empty one reaches none.
            echo "There is no network namespace $netns: make it and join it to the server's first" >&2
            echo "  (ip netns add $netns, and a veth pair: see \"A second machine\" in README.md)." >&2
            exit 1
        fi
        $SUDO ip netns add "$netns"
    fi
    $SUDO ip -n "$netns" link set lo up
    inns=($SUDO ip netns exec "$netns" env HVHOME="$HVHOME" LD_LIBRARY_PATH="$LD_LIBRARY_PATH")
fi

running() { [ -x "$pmgr" ] && "${inns[@]}" "$pmgr" status >/dev/null 2>&1; }
# home_is_client - the home's configure.cfg makes its machine no server ([Details] Server=false)
home_is_client() {
    [ -e "$HVHOME/config/configure.cfg" ] && awk 'tolower($0) ~ /^\[/ { on = tolower($0) ~ /^\[details\]/ }
        on && tolower($0) ~ /^server[ \t]*=[ \t]*false/ { found = 1 } END { exit !found }' "$HVHOME/config/configure.cfg"
}
# closing - the commands of this machine, each whole as it is typed here, and where it
# keeps its traces and log pages
closing() {
    # quoted, so that a home whose path holds a space is typed as printed
    local prefix="" bin env traces
    bin="$(printf '%q' "$HVHOME/bin")"
    env="HVHOME=$(printf '%q' "$HVHOME") LD_LIBRARY_PATH=$(printf '%q' "$HVHOME/lib")"
    if [ -n "$user_netns" ]; then
        echo "It runs in the network namespace $netns; its commands run there:"
        prefix="${SUDO:+$SUDO }ip netns exec $netns env "
    elif [ -n "$netns" ]; then
        echo "It runs in the network namespace $netns (loopback only); its commands run there:"
        prefix="${SUDO:+$SUDO }ip netns exec $netns env "
    fi
    if home_is_client; then
        # A client keeps no media and runs no job of its own: its server backs it up.
        echo "  its state:            $prefix$env $bin/hvpmgr status"
        echo "  stop the machine:     $prefix$env $bin/hvpmgr shutdown"
        echo "  restart the machine:  $(printf '%q' "$HVHOME/etc/startup.sh") restart   (or start, stop)"
        if [ -n "$netns" ] && [ -z "$user_netns" ]; then
            echo "  then, when the machine is no longer wanted, remove its namespace: ${SUDO:+$SUDO }ip netns delete $netns"
        fi
        echo "It is a client: add it in the server's GUI (client management), which asks for this"
        echo "  machine's password the first time it reaches it; see \"A second machine\" in README.md."
        return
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

# A home keeps the kind of machine it was made for: the defaults would add to it the other's.
if [ -z "$client_of" ] && home_is_client; then
    echo "$HVHOME holds a client ($HVHOME/config/configure.cfg [Details] Server=false):" >&2
    echo "  run it again as one, $0 --client SERVER, or give a server a home of its own." >&2
    exit 1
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
./scripts/machine-defaults.sh "$HVHOME" "${defaults_args[@]}"
# Our plug-ins are installed as an operator installs a plug-in: their packages, with addmodule.
./scripts/install-plugins.sh "$HVHOME" "$build/packages"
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
