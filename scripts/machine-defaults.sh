#!/usr/bin/env bash
# Writes a default configuration for a one-machine system under HOME/config, one file at a
# time and only where that file is missing, so a configuration someone edited is never
# replaced. Usage: scripts/machine-defaults.sh HOME
#
#   configure.cfg  [Machine] Name (from hostname), Comms TcpPort (20032, the default: the
#                  machine port 20031 plus one)
#   programs.cfg   the process manager, communications manager and network manager, as
#                  installed in HOME/bin (the network manager is still the test stand-in)
#   procmgr.cfg    no start-of-day or end-of-day processes
set -euo pipefail
home="${1:?usage: $0 HOME}"
config="$home/config"
mkdir -p "$config" "$home/etc"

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

name="$(hostname 2>/dev/null || true)"
name="${name:-localhost}"
write configure.cfg "machine $name, comms port 20032: the default, machine port 20031 plus one" <<EOF
[Machine]
Name=$name
Comms TcpPort=20032
EOF

# Paths are relative to the home directory.
write programs.cfg <<EOF
[Process Manager]
unix=bin/hvpmgr

[Communication Manager]
unix=bin/hvcmgr

[Network Manager]
unix=bin/hvstandin_nmgr
EOF

write procmgr.cfg <<EOF
# Start of day and end of day stanzas go here (none by default).
EOF
