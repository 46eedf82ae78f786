#!/usr/bin/env bash
# The cipher next to OpenSSL on 32 KiB blocks: runs cipher_bench (CAST-128 ECB and MD5 here),
# then "openssl speed" for cast5-ecb (through the legacy provider) and md5 at the same block
# size, for the reference.
#
#   bench/cipher_vs_openssl.sh [BUILD_DIR]    (default build-rel, a Release build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-rel}
"$build/bin/cipher_bench"
echo
openssl speed -seconds 2 -bytes 32768 -provider legacy -provider default -evp cast5-ecb 2>/dev/null | tail -2
openssl speed -seconds 2 -bytes 32768 -evp md5 2>/dev/null | tail -2
