# shellcheck shell=bash
# The services the tests and the benchmarks run against, sourced by
# scripts/test.sh and scripts/bench.sh:
#   services_start_system   a system D-Bus and an avahi-daemon bound to
#                           loopback only, shared by the test and benchmark
#                           runs of this machine: the last run to end stops
#                           what a run started;
#   services_start_display  a virtual X display for this run;
#   services_private_home   a home, configuration and runtime folder of its own;
#   with_session_keyring    runs a command on a private session bus with an
#                           unlocked gnome-keyring.
# services_init sets up the run's folder and stops, at exit, what the run
# started, by pid and with the rights it was started with. Every wait is for
# the service's answer, bounded in time: a loaded machine starts a service late.

services_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Runs "$@" as root: as it is when this is root, else through sudo, which must
# not ask for a password (the commands run with no terminal to answer on).
as_root() {
    # No bare return here: in an exit trap it would give the status from before the trap.
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif ! command -v sudo >/dev/null; then
        echo "This needs root for \`$*\`: run it as root, or install sudo." >&2
        return 1
    elif ! sudo -n true 2>/dev/null; then
        echo "This needs root for \`$*\`, and sudo asks for a password: run \`sudo -v\` first, or run it as root." >&2
        return 1
    else
        sudo -n "$@"
    fi
}

# Waits until "$@" succeeds, up to $1 seconds.
wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# The start time of live process $1 (clock ticks since boot): with the pid it
# names one process, not whichever later gets the same pid. An ended process
# that nobody reaps (a daemon's parent is init, which may not reap) has none.
process_start() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    # shellcheck disable=SC2086 # the fields, split
    set -- $stat
    [ "$1" != Z ] || return 1
    echo "${20}"
}

# Ends process $2, started at $3, with the rights it was started with ($1:
# root or user), and waits up to 10 s for it to be gone.
stop_started() {
    local owner=$1 pid=$2 start=$3
    [ "$(process_start "$pid")" = "$start" ] || return 0
    if [ "$owner" = root ]; then
        as_root kill "$pid" || return 1
    else
        kill "$pid" 2>/dev/null || return 0
    fi
    local deadline=$((SECONDS + 10))
    while [ "$(process_start "$pid")" = "$start" ] && ((SECONDS < deadline)); do sleep 0.1; done
}

services_init() {
    work=$(mktemp -d "/tmp/palimo-$1.XXXXXX")
    services_user_started=()
    services_lock_fd=""
    trap services_stop EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

services_stop() {
    local status=$?
    local entry
    for entry in "${services_user_started[@]}"; do
        stop_started user "${entry%:*}" "${entry#*:}" || true
    done
    services_release_system || true
    rm -rf "$work"
    return $status
}

# --- The system bus and avahi-daemon, shared by the runs of this machine ---
# A run holds the lock file shared while it uses them, and alone while it
# checks or starts them. Only the run's own shell holds it: what it starts gets
# the descriptor closed, or a daemon (or a server a test leaves behind) would
# hold it after the run has ended. What a run started is written, as "pid start", in a
# file of its own under the state folder; the run that ends last (it gets the
# lock alone at its end) stops those processes, as root, newest first.
services_state=/run/palimo-test-services

services_hold_system() {
    local lock=/run/lock/palimo-test-services.lock
    [ -d /run/lock ] && [ -w /run/lock ] || lock=/tmp/palimo-test-services.lock
    # Another user's file in a sticky folder cannot be opened to write; reading is enough for flock.
    : >>"$lock" 2>/dev/null || true
    exec {services_lock_fd}<"$lock"
    # Services that another run started, and uses still, serve this run as
    # they are: asking for the lock alone would wait for that run to end.
    if ! flock -s -w 300 "$services_lock_fd"; then
        echo "Another run has held $lock alone for 5 minutes: it did not finish starting the system services." >&2
        return 1
    fi
    services_system_ready && return 0
    if ! flock -x -w 300 "$services_lock_fd"; then
        echo "Other runs have held $lock for 5 minutes while the system services this run needs are not up." >&2
        return 1
    fi
    services_start_system_bus
    services_start_avahi
    flock -s "$services_lock_fd"
}

services_release_system() {
    [ -n "$services_lock_fd" ] || return 0
    if flock -x -n "$services_lock_fd"; then
        local files=("$services_state"/*-*) i pid start
        for ((i = ${#files[@]} - 1; i >= 0; i--)); do
            [ -r "${files[i]}" ] || continue
            read -r pid start <"${files[i]}" || continue
            stop_started root "$pid" "$start" && as_root rm -f "${files[i]}"
        done
    fi
    exec {services_lock_fd}<&-
    services_lock_fd=""
}

# Writes that the run started process $2 as service $1 (the name orders the stop).
record_shared() {
    as_root mkdir -p "$services_state"
    echo "$2 $(process_start "$2")" | as_root tee "$services_state/$1" >/dev/null
}

system_bus_answers() {
    dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId
}

services_start_system_bus() {
    system_bus_answers >/dev/null 2>&1 && return 0
    # A bus that runs keeps its socket: taking its place would cut off what is connected to it.
    local running
    running=$(cat /run/dbus/pid 2>/dev/null || true)
    if [ -n "$running" ] && [ "$(cat "/proc/$running/comm" 2>/dev/null)" = dbus-daemon ]; then
        # Another run may be starting it, or stopping it as its last user: give
        # it a moment either way before starting one or giving up.
        wait_for 10 system_bus_answers >/dev/null 2>&1 && return 0
        if [ "$(cat "/proc/$running/comm" 2>/dev/null)" = dbus-daemon ]; then
            echo "The system D-Bus (pid $running) runs but does not answer." >&2
            return 1
        fi
    fi
    as_root mkdir -p /run/dbus
    # Leftovers of a bus that is gone would stop a new one from starting.
    as_root rm -f /run/dbus/pid /run/dbus/system_bus_socket
    local pid
    pid=$(as_root dbus-daemon --system --fork --print-pid {services_lock_fd}<&-)
    record_shared 1-system-bus "$pid"
    wait_for 60 system_bus_answers || {
        echo "The system D-Bus does not answer." >&2
        return 1
    }
}

avahi_answers() {
    dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Avahi | grep -q 'boolean true'
}

# The pid of the avahi-daemon that owns its name on the system bus, if any.
avahi_bus_pid() {
    dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.Avahi 2>/dev/null |
        awk '$1 == "uint32" { print $2 }' || true
}

# The pid of a live avahi-daemon named in its pid file, if any.
avahi_file_pid() {
    local pid
    pid=$(cat /run/avahi-daemon/pid 2>/dev/null) || return 0
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = avahi-daemon ] && echo "$pid"
    return 0
}

# The interfaces on which something here takes part in mDNS (joined
# 224.0.0.251 or ff02::fb), as the kernel's multicast memberships show them.
mdns_interfaces() {
    {
        awk '/^[0-9]/ { device = $2 } $1 == "FB0000E0" { print device }' /proc/net/igmp
        awk '$3 == "ff0200000000000000000000000000fb" { print $2 }' /proc/net/igmp6 2>/dev/null
    } | sort -u
}

avahi_started() { [ -n "$(avahi_file_pid)" ]; }

# Whether avahi-daemon $1 keeps to loopback. One a run started with
# scripts/avahi-loopback.conf (its pid and start time are in the state folder)
# does. Of any other the command line tells nothing (the daemon writes its
# status over it) and its configuration file may have changed since it read
# it, so the kernel is asked: mDNS joined on lo, and on no other interface.
avahi_keeps_to_loopback() {
    local pid=$1 file recorded start
    for file in "$services_state"/*-avahi; do
        [ -r "$file" ] || continue
        read -r recorded start <"$file" || continue
        [ "$recorded" = "$pid" ] && [ "$(process_start "$pid")" = "$start" ] && return 0
    done
    [ "$(mdns_interfaces | tr '\n' ' ')" = "lo " ]
}

services_start_avahi() {
    local pid
    pid=$(avahi_bus_pid)
    [ -n "$pid" ] || pid=$(avahi_file_pid)
    if [ -n "$pid" ]; then
        if ! avahi_answers >/dev/null 2>&1; then
            echo "An avahi-daemon runs (pid $pid) but does not answer on this system bus, and a second one cannot start beside it." >&2
            return 1
        fi
        if ! avahi_keeps_to_loopback "$pid"; then
            local where
            where=$(mdns_interfaces | grep -vx lo | paste -sd ' ' -)
            if [ -n "$where" ]; then
                echo "An avahi-daemon runs (pid $pid) that the tests did not start, and mDNS is joined beyond loopback ($where):" >&2
                echo "the tests would announce their services on the network. They need an avahi-daemon on loopback only" >&2
            else
                echo "An avahi-daemon runs (pid $pid) that the tests did not start, and mDNS is not joined on lo:" >&2
                echo "what it announces on cannot be told. The tests need an avahi-daemon on loopback only" >&2
            fi
            echo "(they start one with scripts/avahi-loopback.conf). Stop this one for the run, for example with" >&2
            echo "  systemctl stop avahi-daemon.socket avahi-daemon.service" >&2
            echo "(\`systemctl start avahi-daemon.socket avahi-daemon.service\` brings it back), or run the tests where none runs." >&2
            return 1
        fi
    else
        as_root rm -f /run/avahi-daemon/pid
        as_root avahi-daemon --no-drop-root --no-chroot -D -f "$services_scripts/avahi-loopback.conf" {services_lock_fd}<&-
        if ! wait_for 60 avahi_started; then
            echo "avahi-daemon did not start." >&2
            return 1
        fi
        record_shared 2-avahi "$(avahi_file_pid)"
    fi
    wait_for 60 avahi_answers || {
        echo "avahi-daemon does not answer on the system bus." >&2
        return 1
    }
}

# Whether the system bus answers and an avahi-daemon that keeps to loopback
# answers on it, so that nothing needs starting.
services_system_ready() {
    system_bus_answers >/dev/null 2>&1 || return 1
    local pid
    pid=$(avahi_bus_pid)
    [ -n "$pid" ] && avahi_answers >/dev/null 2>&1 && avahi_keeps_to_loopback "$pid"
}

services_start_system() {
    services_hold_system
    export PALIMO_TEST_AVAHI=1
}

# --- What each run has of its own ---
services_private_home() {
    # A compiler cache stays the user's, not one in the private home.
    if command -v ccache >/dev/null && [ -z "${CCACHE_DIR:-}" ]; then
        CCACHE_DIR=$(ccache --get-config cache_dir)
        export CCACHE_DIR
    fi
    mkdir -p "$work/home"
    export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    export PALIMO_TEST_KEYRING=1
}

# One virtual X display for the run, used once it answers. The number is
# claimed by the server itself (its lock file): a number another server holds
# makes this one end, and the next is tried. -noreset: by default the server
# resets when its last client leaves and drops a client that connects
# meanwhile, which programs starting and ending in parallel do all the time.
services_start_display() {
    local number=99 cookie pid
    cookie=$(mcookie)
    while ((number < 300)); do
        if [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; then
            number=$((number + 1))
            continue
        fi
        : >"$work/Xauthority"
        xauth -f "$work/Xauthority" add ":$number" MIT-MAGIC-COOKIE-1 "$cookie"
        : >"$work/display"
        # The server writes its number to the file once it takes connections.
        (
            if [ -n "$services_lock_fd" ]; then exec {services_lock_fd}<&-; fi
            exec Xvfb ":$number" -screen 0 1920x1080x24 -nolisten tcp -noreset -auth "$work/Xauthority" \
                -displayfd 3 3>"$work/display" >>"$work/xvfb.log" 2>&1
        ) &
        pid=$!
        while kill -0 "$pid" 2>/dev/null && [ ! -s "$work/display" ]; do sleep 0.1; done
        if [ -s "$work/display" ]; then
            services_user_started+=("$pid:$(process_start "$pid")")
            export DISPLAY=":$number" XAUTHORITY="$work/Xauthority"
            if wait_for 60 xdpyinfo; then
                return 0
            fi
            echo "The virtual display :$number does not answer." >&2
            return 1
        fi
        wait "$pid" || true
        number=$((number + 1))
    done
    echo "No free display number for Xvfb:" >&2
    cat "$work/xvfb.log" >&2
    return 1
}

# Runs "$@" on a session bus of its own with an unlocked gnome-keyring, once
# the keyring owns its name on the bus. The keyring runs under a keeper that
# starts it again should it end during a long run (its items are on disk under
# XDG_DATA_HOME, unlocked again with the same password). With
# QT_QPA_PLATFORM=offscreen the command gets no display at all.
with_session_keyring() {
    (
        if [ -n "$services_lock_fd" ]; then exec {services_lock_fd}<&-; fi
        if [ "${QT_QPA_PLATFORM:-}" = offscreen ]; then
            unset DISPLAY XAUTHORITY
        fi
        # shellcheck disable=SC2016 # expanded by the inner shell
        dbus-run-session -- bash -c '
            set -euo pipefail
            (while true; do
                printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
                echo $! >"$XDG_RUNTIME_DIR/keyring.pid"
                wait $! || true
                sleep 0.2
            done) &
            keeper=$!
            # The keeper is held first, so that it starts no keyring once its own is stopped.
            trap "kill -STOP $keeper 2>/dev/null; kill \$(cat \"\$XDG_RUNTIME_DIR/keyring.pid\") 2>/dev/null; kill -KILL $keeper 2>/dev/null; true" EXIT
            export GNOME_KEYRING_CONTROL="$XDG_RUNTIME_DIR/keyring"
            keyring_answers() {
                dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
                    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
                    grep -q "boolean true"
            }
            for _ in $(seq 600); do keyring_answers && break; sleep 0.1; done
            keyring_answers || { echo "gnome-keyring does not take its name on the session bus." >&2; exit 1; }
            "$@"
        ' with_session_keyring "$@"
    )
}
