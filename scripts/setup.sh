#!/usr/bin/env bash
# Installs the Debian packages Palimo needs (only those missing) and builds it.
# Usage: scripts/setup.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

mapfile -t wanted < <(grep -v '^\s*#' "$root/scripts/packages.txt" | grep -v '^\s*$')
missing=()
for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done
if ((${#missing[@]})); then
    # shellcheck source=scripts/services.sh
    source "$root/scripts/services.sh"
    echo "Installing: ${missing[*]}"
    # Installed here, avahi-daemon is there for the tests only, which start it
    # themselves on loopback. Under systemd its package would start it at once
    # on every interface (and enable it for every boot): it is masked before
    # it is installed, so the machine's network sees no more of it than
    # before. A machine's own avahi-daemon, installed before, is never changed.
    if printf '%s\n' "${missing[@]}" | grep -qx avahi-daemon && command -v systemctl >/dev/null; then
        if [ -d /run/systemd/system ]; then
            as_root systemctl mask avahi-daemon.service avahi-daemon.socket
        else
            # Not booted with systemd (a container): the package starts nothing now; the mask
            # keeps it so should the machine boot with systemd.
            as_root systemctl mask avahi-daemon.service avahi-daemon.socket >/dev/null 2>&1 || true
        fi
        echo "avahi-daemon is installed for the tests, which start it on loopback only; its system service is masked" \
            "(systemctl unmask avahi-daemon.service avahi-daemon.socket gives it back to the machine)."
    fi
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -q </dev/null
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -- -j"${PALIMO_JOBS:-$(nproc)}"
