#!/bin/sh
# Runs a test command on a private D-Bus session bus, in a scratch home, so
# the credential-store tests never touch the developer's own keyring.
#   run.sh keyring CMD...     with gnome-keyring's secret service, its login
#                             collection unlocked with a throw-away password
#   run.sh no-keyring CMD...  with no secret service on the bus
set -eu
mode=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvane-keyring-XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/run"
chmod 700 "$scratch/run"
# The daemon keeps its keyrings under XDG_DATA_HOME and its control socket
# under XDG_RUNTIME_DIR: both private, so parallel sessions cannot meet.
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
  XDG_RUNTIME_DIR="$scratch/run"
case "$mode" in
  keyring)
    exec_line='printf %s throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"'
    ;;
  no-keyring)
    exec_line='exec "$@"'
    ;;
  *)
    echo "run.sh: unknown mode $mode" >&2
    exit 64
    ;;
esac
# Not exec: the trap removes the scratch folder once the session has ended.
status=0
dbus-run-session --config-file="$here/session.conf" -- sh -c "$exec_line" sh "$@" || status=$?
exit "$status"
