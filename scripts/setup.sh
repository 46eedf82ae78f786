#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is missing.
set -euo pipefail
packages=(build-essential cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev
          coreutils grep python3 tzdata socat libcrypt-dev openssl
          sqlite3 libsqlite3-dev liblmdb-dev lz4 iperf3 clang libclang-rt-14-dev procps util-linux
          iproute2 nftables tshark vde2 netcat-openbsd
          python3-cryptography xxd amanda-common tgt libiscsi-dev sg3-utils mtx mt-st faketime
          libxml2-utils rsyslog cpio libarchive-tools pax e2fsprogs stress-ng
          python3-aiosmtpd swaks mpack
          libmotif-dev libxpm-dev xpmutils libxmu-dev xvfb xdotool x11-utils x11-xserver-utils imagemagick
          libxft-dev libfontconfig-dev libjpeg-dev libpng-dev
          python3-xlib xfonts-base xfonts-75dpi xfonts-100dpi python3-pexpect w3m tesseract-ocr openbox wmctrl
          tidy)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get -o DPkg::Lock::Timeout=300 update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=300 install -y --no-install-recommends "${missing[@]}"
fi
