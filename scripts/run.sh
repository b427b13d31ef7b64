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
# No Secret Service: start a private session bus with its own gnome-keyring.
# With PALIMO_KEYRING_PASSWORD set, that keyring is the usual login keyring in
# ~/.local/share/keyrings, encrypted with that password, and what Palimo keeps
# there lasts. Without it, the keyring lives in a temporary folder under a
# random password and is gone when the receiver ends (nothing is written to
# disk unencrypted).
export -f with_display
exec dbus-run-session -- bash -c '
    set -euo pipefail
    if [ -n "${PALIMO_KEYRING_PASSWORD:-}" ]; then
        password=$PALIMO_KEYRING_PASSWORD
    else
        scratch=$(mktemp -d /tmp/palimo-keyring.XXXXXX)
        trap "rm -rf \"$scratch\"" EXIT
        export XDG_DATA_HOME="$scratch"
        password=$(head -c 32 /dev/urandom | base64)
        echo "Palimo: no session keyring; using a temporary one for this run (set PALIMO_KEYRING_PASSWORD to keep one)." >&2
    fi
    eval "$(printf "%s" "$password" | gnome-keyring-daemon --unlock --components=secrets)"
    unset password
    export GNOME_KEYRING_CONTROL
    (with_display "$@")' palimo "$program" "$@"
