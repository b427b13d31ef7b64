#!/usr/bin/env bash
# Sets up, builds and starts the receiver. Without a display it starts a
# virtual one; without a Secret Service on the session bus it starts a private
# session bus with its own gnome-keyring.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
program="$root/build/bin/palimo_desk"

has_secret_service() {
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || return 1
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.ListActivatableNames 2>/dev/null | grep -q org.freedesktop.secrets && return 0
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}

with_display() {
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        exec xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
    fi
    exec "$@"
}

if has_secret_service; then
    with_display "$program" "$@"
fi
# The private keyring's password comes from PALIMO_KEYRING_PASSWORD (empty
# unless set); it lives in $HOME/.local/share/keyrings like any login keyring.
export -f with_display
exec dbus-run-session -- bash -c '
    eval "$(printf "%s" "${PALIMO_KEYRING_PASSWORD:-}" | gnome-keyring-daemon --unlock --components=secrets)"
    export GNOME_KEYRING_CONTROL
    with_display "$@"' palimo "$program" "$@"
