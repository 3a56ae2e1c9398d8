#!/bin/sh
# Runs a test inside its own D-Bus session with an unlocked gnome-keyring, so that the saved-password code
# talks to a real Secret Service without touching the user's keyring. Exit 77 (skipped) without the tools.
command -v dbus-run-session >/dev/null 2>&1 || exit 77
command -v gnome-keyring-daemon >/dev/null 2>&1 || exit 77
[ $# -ge 1 ] || { echo "usage: $0 test-binary [arguments]" >&2; exit 2; }

home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime" "$home/data" "$home/config" || exit 1
# The keyring files and sockets of this run live in the temporary folder only.
export HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
export GROVIQ_TEST_KEYRING=1
unset DISPLAY

dbus-run-session -- sh -c 'printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' sh "$@"
