#!/usr/bin/env bash
# Installs the packages of our own plug-ins into a home, as an operator installs a plug-in: each
# package with the home's bin/addmodule, which registers the plug-in and merges its rows into
# the plug-in information table (HOME/pit). A package that the home's installed-software
# register already lists (bin/dropmodule -list) is kept as it is, so that a package the operator
# removed or replaced is not put back over his choice by a later run.
# Usage: scripts/install-plugins.sh HOME PACKAGES
#
#   PACKAGES/dataplugin.pkg   our data plug-in ("Data Plugin", 1050000): its record, its node's
#                             icon rule, its methods in the backup screen's selection tree and
#                             in the restore browse (built into BUILD/packages by the build)
set -euo pipefail
home="${1:?usage: $0 HOME PACKAGES}"
packages="${2:?usage: $0 HOME PACKAGES}"
home="$(realpath -m -- "$home")"
packages="$(realpath -m -- "$packages")"

# install TITLE FILE: the package file installed unless the register lists the title.
install() {
    local title="$1" file="$packages/$2" listed
    if [ ! -f "$file" ]; then
        echo "No package $file: $title is not installed" >&2
        return 1
    fi
    # The register is missing until a first package is installed: nothing is listed then.
    listed="$(cd "$home" && HVHOME="$home" "$home/bin/dropmodule" -list 2>/dev/null || true)"
    if printf '%s\n' "$listed" | grep -qixF -- "$title"; then
        echo "Keeping the installed package $title"
        return 0
    fi
    (cd "$home" && HVHOME="$home" "$home/bin/addmodule" "$file")
}

install "Data Plugin" dataplugin.pkg
