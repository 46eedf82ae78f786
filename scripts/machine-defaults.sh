#!/usr/bin/env bash
# Writes a default configuration for a one-machine system under HOME/config, one file at a
# time and only where that file is missing, so a configuration someone edited is never
# replaced; with --client SERVER, a client's of that server instead (see the end of this
# comment). Usage: scripts/machine-defaults.sh HOME [--client SERVER] [--name NAME]
# (NAME: the machine's name, hostname's by default)
#
#   configure.cfg  [Machine] Name (from hostname), Comms TcpPort (20032, the default: the
#                  machine port 20031 plus one); [Details] Server true (a one-machine domain
#                  is its own server): the network manager publishes this stanza
#   version.cfg    [Details] HVVersion, the other half of what the network manager publishes
#   programs.cfg   the process manager, communications manager, network manager and the
#                  auditor, as installed in HOME/bin (hvnmgr, process 3; hvavp, process 8)
#                  and the schedule manager (hvsched, process 5)
#                  and the log daemon (hvlogdaemon, process 7)
#                  and the media manager (hvmedmgr, process 4)
#                  and the statistics manager (hvstatsmngr, process 9)
#   procmgr.cfg    the auditor in the start of day (a server waits for its readiness), then
#                  the schedule manager
#                  and the log daemon (after the auditor, whose answer it waits for)
#                  and then the media manager, and the statistics manager (every machine,
#                  after the auditor); the end of day stops the schedule
#                  manager and then the media manager before the log daemon ends
#   gui.cfg        [Servers] Names: the GUI started here logs on to this machine
#   clientlist.txt the server itself, the first client of its own domain (the core plug-in
#                  lists the domain's clients from it and adds each further one to it)
#   timeserver.cfg [Time Synch] Am Time Server true: a one-machine domain keeps its own time
#   HOME/db        the database directory, where the auditor keeps its audit trail
#   devices/generic.lut  the SCSI sense texts, copied from the tree
#   privileges.cfg the privilege catalogue, copied from the tree (config/privileges.cfg)
#   staticevents.cfg the event types the auditor registers at every start, copied from the tree
#   mail.cfg       (0600) the mail sender's settings, [MailService], as the configurators'
#                  Notification page declares them, copied from the tree (config/mail.cfg)
#   HOME/reports/fields  the fields files of the report tables, copied from the tree
#                  (config/reports/fields); configure.cfg [Directories] Reports names HOME/reports
#                  and [Directories] Stats HOME/stats, the statistics manager's blocks
#   reptables.cfg  the report tables of the core plug-in, the reports plug-in and the server's
#                  own daemons (auditor, schedule manager, log daemon, media manager)
#   reports.cfg    the texts of the report output types, and HOME/reports/headers and footers
#                  (the default headers and footers), copied from the tree (config/reports)
#   programs.cfg   also the job manager, device and changer managers and the data plug-in,
#                  the notification, script, system-exec and index browse plug-ins, and the
#                  device scan the device screens start
#   hookplugs.cfg  (0600) local "Data Plugin" jobs submitted as ADMIN, for bin/hvbackupdriver
#   application.cfg  (a new server only) the canned reports, notifications and default sets
#                  installers, with HOME/etc/cannedreports and cannednotificationsunix
#   HOME/library   a disk-file library of 3 slots with blank 512 MB media and its drive, put
#                  into the media database when it holds no device (bin/hvbackupdriver library)
#   HOME/tmp       the machine's temporary files (an event's context for a notification script)
#   HOME/scripts/global  the notification methods of the global profile, copied from the tree
#                  (etc/scripts/global: mailadmin.sh, the event mailed with hvsendmail)
#   HOME/RELEASEDEF the release name of the product's version line, R1
#   HOME/pit       the default methods of the views and trees the server's own services serve
#                  (the scheduler's Status 1000006 and Jobs 1000008, the backup screen's
#                  selections 1000000 and target devices 1000004 and 1000022) in the plug-in
#                  information table, unless it has them already (bin/hvaddviewmethods)
#
# A client (--client SERVER) gets no library, no time server and no server start of day:
#   configure.cfg  [Details] Server false
#   version.cfg    as a server's
#   programs.cfg   the process manager, communications and network managers, the statistics
#                  manager, and what a job or the server's GUI starts on a client: the data
#                  plug-in, the core plug-in, the script and system-exec plug-ins
#   procmgr.cfg    the statistics manager alone (the one daemon that runs on every machine)
#   gui.cfg        [Servers] Names: the GUI started here logs on to SERVER
#   timeserver.cfg [Time Synch] Am Time Server false and no source: the first server that
#                  adds the client becomes its time source
#   security.cfg   (0600) [Security] Allow addition as client true: the server may add it
#   configure.cfg  [Directories] Stats HOME/stats, the statistics manager's blocks
#   HOME/pit       the default method of the backup screen's node of this client, which its
#                  core plug-in serves (bin/hvaddviewmethods --client)
# Neither clientlist.txt, reptables.cfg, hookplugs.cfg, application.cfg, the library nor the
# other view methods: they are the server's. servers.cfg is written by the client's process manager
# when the server adds it.
set -euo pipefail
usage="usage: $0 HOME [--client SERVER] [--name NAME]"
home="${1:?$usage}"
shift
server=""
given_name=""
while [ $# -gt 0 ]; do
    case "$1" in
    --client | --name)
        [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
        [ "$1" = --client ] && server="$2" || given_name="$2"
        shift 2
        ;;
    *)
        echo "$usage" >&2
        exit 2
        ;;
    esac
done
# A machine name goes into stanza files and onto the wire as it stands.
valid_name() { [[ "$1" =~ ^[A-Za-z0-9][A-Za-z0-9._-]{0,62}$ ]]; }
for given in "$server" "$given_name"; do
    if [ -n "$given" ] && ! valid_name "$given"; then
        echo "'$given' is no machine name: letters, digits, '.', '_' and '-', at most 63" >&2
        exit 2
    fi
done
config="$home/config"
mkdir -p "$config" "$home/etc" "$home/db"
# The directory of the machine's temporary files (configure.cfg [directories] "tmp"): an event's
# context for a notification script is written there.
mkdir -p "$home/tmp"
# The release definition: its first line is the release name of the product version line.
[ -e "$home/RELEASEDEF" ] || printf 'R1\n' >"$home/RELEASEDEF"

# write FILE [NOTE]: the text on standard input becomes FILE unless FILE exists already.
write() {
    local file="$config/$1" note="${2:+ ($2)}"
    if [ -e "$file" ]; then
        echo "Keeping $file"
        cat >/dev/null
        return
    fi
    cat >"$file.new"
    mv "$file.new" "$file"
    echo "Wrote $file$note"
}

# The programs every machine runs: the process, communications and network managers.
machine_programs='[Process Manager]
unix=bin/hvpmgr

[Communication Manager]
unix=bin/hvcmgr

[Network Manager]
unix=bin/hvnmgr'
# The statistics manager runs on servers and clients alike.
statsmgr_sod='[Start of Day:Stats Manager]
Run Order=2
Run on Server=true
Run on Client=true
Wait for Ready=true
Optional=false'

# stats_directory - configure.cfg's [Directories] "Stats": the statistics manager has no default
# directory, and without one it does not start
stats_directory() {
    if ! grep -qi '^\[directories\]' "$config/configure.cfg"; then
        printf '\n[Directories]\nStats=%s\n' "$home/stats" >>"$config/configure.cfg"
        echo "Added [Directories] Stats to $config/configure.cfg"
    elif ! awk 'tolower($0) ~ /^\[/ { on = tolower($0) ~ /^\[directories\]/ }
            on && tolower($0) ~ /^stats[ \t]*=/ { found = 1 } END { exit !found }' "$config/configure.cfg"; then
        sed -i "0,/^\[[Dd]irectories\]/s||&\nStats=$home/stats|" "$config/configure.cfg"
        echo "Added [Directories] Stats to $config/configure.cfg"
    fi
}

# client_defaults - what a client of $server needs, after configure.cfg and version.cfg
client_defaults() {
    # Paths are relative to the home directory.
    write programs.cfg <<EOF
$machine_programs

[Stats Manager]
unix=bin/hvstatsmngr

[Data Plugin]
unix=bin/hvdataplugin

[Core Plugin]
unix=bin/hvcoreplg

[Script Plugin]
unix=bin/hvplgscript

[SysExec Plugin]
unix=bin/hvsysexec
EOF
    write procmgr.cfg <<EOF
# Start of day stanzas: a client runs no server daemon.
$statsmgr_sod
EOF
    write gui.cfg "the GUI's server, $server" <<EOF
[Servers]
Names=$server
EOF
    write timeserver.cfg "the time source is the first server that adds this client" <<EOF
[Time Synch]
Am Time Server=false
EOF
    # Cookies and the master password live here too: the file is the owner's alone.
    if [ -e "$config/security.cfg" ]; then
        echo "Keeping $config/security.cfg"
    else
        (umask 077 && printf '[Security]\nAllow addition as client=true\n' >"$config/security.cfg.new")
        mv "$config/security.cfg.new" "$config/security.cfg"
        echo "Wrote $config/security.cfg (a server may add this machine as its client)"
    fi
    stats_directory
    # The backup screen of a server's GUI opens this client's node by a default method that it
    # looks up in this machine's own plug-in information table: its core plug-in lists the
    # client's plug-ins (bin/hvaddviewmethods --client).
    if [ -x "$home/bin/hvaddviewmethods" ]; then
        HVHOME="$home" "$home/bin/hvaddviewmethods" --client
    fi
}

name="${given_name:-$(hostname 2>/dev/null || true)}"
name="${name:-localhost}"
is_server=true
if [ -n "$server" ]; then
    is_server=false
    if [ "${server,,}" = "${name,,}" ]; then
        echo "The client $name cannot be its own server: give it another name (--name NAME)" >&2
        exit 2
    fi
    # A server's home turned into a client's would keep the server's library and daemons.
    if [ -e "$config/configure.cfg" ] && awk 'tolower($0) ~ /^\[/ { on = tolower($0) ~ /^\[details\]/ }
            on && tolower($0) ~ /^server[ \t]*=[ \t]*true/ { found = 1 } END { exit !found }' "$config/configure.cfg"; then
        echo "$home holds a server ($config/configure.cfg [Details] Server=true): a client needs a home of its own" >&2
        exit 1
    fi
fi
write configure.cfg "machine $name, comms port 20032: the default, machine port 20031 plus one" <<EOF
[Machine]
Name=$name
Comms TcpPort=20032

[Details]
Server=$is_server
EOF
# A configuration written before the network manager existed lacks the stanza it publishes.
if ! grep -qi '^\[details\]' "$config/configure.cfg"; then
    printf '\n[Details]\nServer=%s\n' "$is_server" >>"$config/configure.cfg"
    echo "Added [Details] to $config/configure.cfg (the network manager publishes it)"
fi
if [ -n "$given_name" ] && ! grep -qixF "name=$given_name" "$config/configure.cfg"; then
    echo "Keeping the machine's name in $config/configure.cfg [Machine], which is not $given_name"
fi

write version.cfg <<EOF
[Details]
HVVersion=7010
EOF

if [ -n "$server" ]; then
    client_defaults
    exit 0
fi

# Paths are relative to the home directory.
write programs.cfg <<EOF
$machine_programs

[Auditor]
unix=bin/hvavp

[Schedule Manager]
unix=bin/hvsched

[Logging Daemon]
unix=bin/hvlogdaemon

[Media Manager]
unix=bin/hvmedmgr
EOF

# An earlier default named the network manager's test stand-in, which is not installed.
if grep -q '^unix=bin/hvstandin_nmgr$' "$config/programs.cfg"; then
    sed -i 's|^unix=bin/hvstandin_nmgr$|unix=bin/hvnmgr|' "$config/programs.cfg"
    echo "programs.cfg now names the network manager bin/hvnmgr"
fi

auditor_sod='[Start of Day:Auditor]
Run Order=1
Run on Server=true
Run on Client=false
Wait for Ready=true
Optional=false'
scheduler_sod='[Start of Day:Schedule Manager]
Run Order=2
Run on Server=true
Run on Client=false
Wait for Ready=true
Optional=false'
logdaemon_sod='[Start of Day:Logging Daemon]
Run Order=2
Run on Server=true
Run on Client=false
Wait for Ready=true
Optional=false'
medmgr_sod='[Start of Day:Media Manager]
Run Order=3
Run on Server=true
Run on Client=false
Wait for Ready=true
Optional=false'
repdb_sod='[Start of Day:Reports DB Manager]
Run Order=3
Run on Server=true
Run on Client=false
Wait for Ready=true
Optional=false'
# The end of day stops the daemons that log, one at a time, before the general kill of the
# shutdown ends the log daemon: their closing records reach its pages.
scheduler_eod='[End of Day:Schedule Manager]
Run Order=1
Run on Server=true
Run on Client=false
Wait=30'
medmgr_eod='[End of Day:Media Manager]
Run Order=2
Run on Server=true
Run on Client=false
Wait=30'
write procmgr.cfg <<EOF
# Start of day and end of day stanzas.
$auditor_sod

$scheduler_sod

$logdaemon_sod

$medmgr_sod

$statsmgr_sod

$scheduler_eod

$medmgr_eod
EOF

# Homes written before a daemon existed know neither its program nor its start of day.
known_daemon() { # section, program, start-of-day stanza, how the messages name it
    if ! grep -qi "^\[$1\]" "$config/programs.cfg"; then
        printf '\n[%s]\nunix=%s\n' "$1" "$2" >>"$config/programs.cfg"
        echo "Added $4 ($2) to $config/programs.cfg"
    fi
    if ! grep -qi "^\[start of day:$1\]" "$config/procmgr.cfg"; then
        printf '\n%s\n' "$3" >>"$config/procmgr.cfg"
        echo "Added $4 to the start of day in $config/procmgr.cfg"
    fi
}
known_daemon "Auditor" bin/hvavp "$auditor_sod" "the auditor"
known_daemon "Schedule Manager" bin/hvsched "$scheduler_sod" "the schedule manager"
known_daemon "Logging Daemon" bin/hvlogdaemon "$logdaemon_sod" "the log daemon"
known_daemon "Media Manager" bin/hvmedmgr "$medmgr_sod" "the media manager"
known_daemon "Reports DB Manager" bin/hvrepdbmngr "$repdb_sod" "the reports database manager"
known_daemon "Stats Manager" bin/hvstatsmngr "$statsmgr_sod" "the statistics manager"
# Homes written before the end of day was in the defaults stop those daemons with the rest.
known_end_of_day() { # section, end-of-day stanza, how the messages name it
    if ! grep -qi "^\[end of day:$1\]" "$config/procmgr.cfg"; then
        printf '\n%s\n' "$2" >>"$config/procmgr.cfg"
        echo "Added $3 to the end of day in $config/procmgr.cfg"
    fi
}
known_end_of_day "Schedule Manager" "$scheduler_eod" "the schedule manager"
known_end_of_day "Media Manager" "$medmgr_eod" "the media manager"

# The administration GUI started on this machine logs on to this server.
write gui.cfg "the GUI's server" <<EOF
[Servers]
Names=$name
EOF
# A server is the first client of its own domain: the core plug-in lists the clients of the
# backup screen and the client management screen from this list, adds a client only to a list
# it can read and never removes the server from it. A configuration that still names its
# clients in the older place, configure.cfg [Machine] "clients", keeps them: the first read
# moves them here.
if [ -e "$config/clientlist.txt" ]; then
    echo "Keeping $config/clientlist.txt"
elif awk 'tolower($0) ~ /^\[/ { on = tolower($0) ~ /^\[machine\]/ } on && tolower($0) ~ /^clients[ \t]*=/ { found = 1 }
        END { exit !found }' "$config/configure.cfg"; then
    echo "Keeping the clients of $config/configure.cfg [Machine]"
else
    # the name the machine runs under, which a kept configure.cfg may give otherwise
    own="$(awk 'tolower($0) ~ /^\[/ { on = tolower($0) ~ /^\[machine\]/ }
        on && tolower($0) ~ /^name[ \t]*=/ { sub(/^[^=]*=[ \t]*/, ""); sub(/[ \t\r]+$/, ""); print; exit }' \
        "$config/configure.cfg")"
    printf '%s\n' "${own:-$name}" >"$config/clientlist.txt.new"
    mv "$config/clientlist.txt.new" "$config/clientlist.txt"
    echo "Wrote $config/clientlist.txt (this server, the first client of its domain)"
fi
write timeserver.cfg "this machine is its own time server" <<EOF
[Time Synch]
Am Time Server=true
EOF

# The SCSI library's sense texts, where it reads them: HOME/devices/generic.lut.
lut="$(cd "$(dirname "$0")/.." && pwd)/devices/generic.lut"
mkdir -p "$home/devices"
if [ -e "$home/devices/generic.lut" ]; then
    echo "Keeping $home/devices/generic.lut"
elif [ -f "$lut" ]; then
    cp "$lut" "$home/devices/generic.lut.new"
    mv "$home/devices/generic.lut.new" "$home/devices/generic.lut"
    echo "Wrote $home/devices/generic.lut"
fi

# The privilege catalogue the GUI lists (installation data of the tree), where the auditor
# reads it: HOME/config/privileges.cfg.
privileges="$(cd "$(dirname "$0")/.." && pwd)/config/privileges.cfg"
if [ -e "$config/privileges.cfg" ]; then
    echo "Keeping $config/privileges.cfg"
elif [ -f "$privileges" ]; then
    cp "$privileges" "$config/privileges.cfg.new"
    mv "$config/privileges.cfg.new" "$config/privileges.cfg"
    echo "Wrote $config/privileges.cfg"
fi

# The static event types and the reports' fields files (installation data of the tree), and the
# reports directory in configure.cfg, which the auditor needs at start-up.
staticevents="$(cd "$(dirname "$0")/.." && pwd)/config/staticevents.cfg"
if [ -e "$config/staticevents.cfg" ]; then
    echo "Keeping $config/staticevents.cfg"
elif [ -f "$staticevents" ]; then
    cp "$staticevents" "$config/staticevents.cfg.new"
    mv "$config/staticevents.cfg.new" "$config/staticevents.cfg"
    echo "Wrote $config/staticevents.cfg"
fi
# The mail sender's settings (config/mail.cfg): the configurators' Notification page, where the
# SMTP host is set. It may come to hold the SMTP password: the file is the owner's alone.
mail="$(cd "$(dirname "$0")/.." && pwd)/config/mail.cfg"
if [ -e "$config/mail.cfg" ]; then
    echo "Keeping $config/mail.cfg"
elif [ -f "$mail" ]; then
    (umask 077 && cp "$mail" "$config/mail.cfg.new")
    mv "$config/mail.cfg.new" "$config/mail.cfg"
    echo "Wrote $config/mail.cfg (the mail server is set on the configurator's Notification page)"
fi
fields="$(cd "$(dirname "$0")/.." && pwd)/config/reports/fields"
mkdir -p "$home/reports/fields"
for file in "$fields"/*; do
    [ -f "$file" ] || continue
    target="$home/reports/fields/$(basename "$file")"
    if [ -e "$target" ]; then
        echo "Keeping $target"
    else
        cp "$file" "$target.new"
        mv "$target.new" "$target"
        echo "Wrote $target"
    fi
done
# The texts of the report output types (config/reports/reports.cfg) and the default headers and
# footers (config/reports/headers, config/reports/footers), each file only where it is missing.
reportsTree="$(cd "$(dirname "$0")/.." && pwd)/config/reports"
if [ -e "$config/reports.cfg" ]; then
    echo "Keeping $config/reports.cfg"
elif [ -f "$reportsTree/reports.cfg" ]; then
    cp "$reportsTree/reports.cfg" "$config/reports.cfg.new"
    mv "$config/reports.cfg.new" "$config/reports.cfg"
    echo "Wrote $config/reports.cfg"
fi
for file in "$reportsTree"/headers/*/* "$reportsTree"/footers/*/* "$reportsTree"/jobheaders/*/* \
    "$reportsTree"/jobfooters/*/*; do
    [ -f "$file" ] || continue
    target="$home/reports/${file#"$reportsTree"/}"
    if [ -e "$target" ]; then
        echo "Keeping $target"
    else
        mkdir -p "$(dirname "$target")"
        cp "$file" "$target.new"
        mv "$target.new" "$target"
        echo "Wrote $target"
    fi
done
if ! grep -qi '^\[directories\]' "$config/configure.cfg"; then
    printf '\n[Directories]\nReports=%s\n' "$home/reports" >>"$config/configure.cfg"
    echo "Added [Directories] Reports to $config/configure.cfg"
fi
stats_directory

# The programs a backup starts when it runs (no start of day): the job manager, the device
# and changer managers of the disk-file library, and our data plug-in ("Data Plugin").
known_program() { # section, program, how the messages name it
    if ! grep -qi "^\[$1\]" "$config/programs.cfg"; then
        printf '\n[%s]\nunix=%s\n' "$1" "$2" >>"$config/programs.cfg"
        echo "Added $3 ($2) to $config/programs.cfg"
    fi
}
known_program "Job Manager" bin/hvjobmgr "the job manager"
known_program "Device Manager" bin/hvdevmgr "the device manager"
known_program "Changer Manager" bin/hvchgmgr "the changer manager"
known_program "Data Plugin" bin/hvdataplugin "the data plug-in"
# The utility plug-ins that events, job phases, system-exec requests and index browses start.
known_program "Notification Plugin" bin/hvplgnotify "the notification plug-in"
known_program "Script Plugin" bin/hvplgscript "the script plug-in"
known_program "SysExec Plugin" bin/hvsysexec "the system-exec plug-in"
known_program "Database Browser" bin/hvbrowsedb "the backup index browse plug-in"
known_program "Reports Producer" bin/hvplgreport "the reports plug-in"
# The reports plug-in's own table, ReportTemplates, served by it on this server: no task of
# the plug-in registers it, so the installation does, once.
if ! grep -qi '^\[reporttemplates\]' "$config/reptables.cfg" 2>/dev/null; then
    printf '\n[reporttemplates]\nProcess=Reports Producer\nMachine=%s\n' "$name" >>"$config/reptables.cfg"
    echo "Registered the ReportTemplates table in $config/reptables.cfg"
fi
known_program "Core Plugin" bin/hvcoreplg "the core plug-in"
# The command-line proxy the auditor has started for each command-line session.
known_program "Cli Proxy" bin/cmdrelay "the command-line proxy"
# The proxy that a GUI foreman elsewhere has started here for each of its GUIs.
known_program "GUI Proxy" bin/hvguiproxy "the GUI proxy"
# The device scan the device screens start on a machine to find its tape drives and libraries.
known_program "Device Scan" bin/hvdevicescan "the device scan"
# The core plug-in serves the report table "clients"; a home written before it knows no such
# table in the registry of report tables.
if ! grep -qi '^\[clients\]' "$config/reptables.cfg" 2>/dev/null; then
    printf '\n[clients]\nProcess=Core Plugin\nMachine=%s\nSerialized Records=FALSE\nIndexed=FALSE\nIndex Type=0\n' \
        "$name" >>"$config/reptables.cfg"
    echo "Recorded the table clients of the core plug-in in $config/reptables.cfg"
fi
# The server's own daemons serve report tables too (the auditor's accounts, audit trail and
# events, the schedule manager's sets, jobs and job history, the log daemon's logs, the media
# manager's devices and media), but none of them registers its tables at start-up: without
# these entries no report over them can be produced. Each table is recorded once.
provided_tables() { # service, its tables (lower case)
    local service="$1" table
    shift
    for table in "$@"; do
        if ! grep -qi "^\[$table\]" "$config/reptables.cfg" 2>/dev/null; then
            printf '\n[%s]\nProcess=%s\nMachine=%s\nSerialized Records=FALSE\nIndexed=FALSE\nIndex Type=0\n' \
                "$table" "$service" "$name" >>"$config/reptables.cfg"
            echo "Recorded the table $table of the $service in $config/reptables.cfg"
        fi
    done
}
provided_tables "Auditor" users groups audit opmsgs notifications eventtypes privileges
provided_tables "Schedule Manager" backuptargets schedules jobdefinitions jobhistory advancedoptions selections \
    seloptions policyjobs policyclients policies
provided_tables "Logging Daemon" logs
provided_tables "Media Manager" drives media entryexitports libraries libraryslots segments backuprecords
# Local submissions of "Data Plugin" jobs (the backup driver's) act as the administrator, who
# logs on as the auditor allows: the file is trusted only when it is this user's and 0600.
if [ ! -e "$config/hookplugs.cfg" ]; then
    (umask 077 && printf '[%s]\nPlugins=Data Plugin\nAccount=ADMIN\n' "$name" >"$config/hookplugs.cfg.new")
    mv "$config/hookplugs.cfg.new" "$config/hookplugs.cfg"
    echo "Wrote $config/hookplugs.cfg (local Data Plugin jobs run as ADMIN)"
else
    echo "Keeping $config/hookplugs.cfg"
fi
# The canned content a new server loads at its first start: the canned reports and
# notifications in HOME/etc (and the template its canned report uses), and the three
# installers in application.cfg, run through the system-exec plug-in from HOME/scripts; each
# installer drops its own stanza once its content is in. A home that has an application.cfg
# is no new server and gets neither.
tree="$(cd "$(dirname "$0")/.." && pwd)"
if [ ! -e "$config/application.cfg" ]; then
    for file in cannedreports cannednotificationsunix; do
        if [ ! -e "$home/etc/$file" ] && [ -f "$tree/etc/$file" ]; then
            cp "$tree/etc/$file" "$home/etc/$file.new"
            mv "$home/etc/$file.new" "$home/etc/$file"
            echo "Wrote $home/etc/$file"
        fi
    done
    mkdir -p "$home/reports/templates" "$home/scripts"
    if [ ! -e "$home/reports/templates/cannedtemplates" ]; then
        cp "$tree/etc/templates/cannedtemplates" "$home/reports/templates/cannedtemplates"
        echo "Wrote $home/reports/templates/cannedtemplates"
    fi
    for tool in hvaddcannedreports hvaddcannednotifications hvadddefaultsets; do
        [ -e "$home/scripts/$tool" ] || ln -s "../bin/$tool" "$home/scripts/$tool"
    done
    write application.cfg "the canned content installers of a new server" <<EOF
[AddCannedReports]
Script=TRUE
unix=hvaddcannedreports

[AddCannedNotifications]
Script=TRUE
unix=hvaddcannednotifications

[AddDefaultSets]
Script=TRUE
unix=hvadddefaultsets
EOF
fi
# The notification methods the global notification screen offers for an event: the scripts of
# HOME/scripts/global, copied from the tree (etc/scripts/global) unless the home has its own.
mkdir -p "$home/scripts/global"
for method in "$tree"/etc/scripts/global/*.sh; do
    [ -f "$method" ] || continue
    target="$home/scripts/global/$(basename "$method")"
    if [ ! -e "$target" ]; then
        cp "$method" "$target.new"
        chmod 755 "$target.new"
        mv "$target.new" "$target"
        echo "Wrote $target"
    fi
done
# The disk-file library under HOME/library: three slots, each with a blank sparse medium of
# 512 MB, and its drive; the media database gets it only while it holds no device.
if [ -x "$home/bin/hvbackupdriver" ]; then
    HVHOME="$home" "$home/bin/hvbackupdriver" library "$home/library" 3 512
fi
# The scheduler's job views and the backup screen's trees are the server's own services':
# their default methods come with the server, not with a plug-in package.
if [ -x "$home/bin/hvaddviewmethods" ]; then
    HVHOME="$home" "$home/bin/hvaddviewmethods"
fi
