#!/bin/sh
# Runs a command inside a private D-Bus session that has an unlocked gnome-keyring, so code using the
# Secret Service can be tested headless (CI runs without a desktop session).
# Usage: scripts/with-secret-service.sh COMMAND [ARGS...]
set -eu

if [ -z "${KESTROVA_PRIVATE_BUS:-}" ]; then
    KESTROVA_PRIVATE_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

scratch=$(mktemp -d)
keyring_pid=
cleanup() {
    if [ -n "$keyring_pid" ]; then kill "$keyring_pid" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

# The keyring files and sockets go to the scratch folder, never to the user's own.
mkdir -m 0700 "$scratch/data" "$scratch/run"
export XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run"

# A throw-away password on stdin creates and unlocks the login keyring, so nothing prompts.
printf 'kestrova-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring_pid=$!

# Wait until the daemon owns the Secret Service name (up to about five seconds).
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
    tries=$((tries + 1))
    if [ "$tries" -gt 50 ]; then
        echo "with-secret-service: gnome-keyring-daemon did not start" >&2
        exit 1
    fi
    sleep 0.1
done

"$@"
