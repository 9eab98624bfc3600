#!/usr/bin/env bash
# The web view's helper process must not outlive the program that made it: the standalone opens
# its editor, is killed outright (no clean-up of any kind), and its helper must then end within a
# few seconds instead of being left running. Needs a display (CTest runs under Xvfb).
# Usage: helper-ends-with-host.sh <standalone executable>
set -euo pipefail

app="$1"
home="$(mktemp -d)"
host=""
helper=""
cleanup() {
  for pid in $host $helper; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$home"
}
trap cleanup EXIT

HOME="$home" XDG_CONFIG_HOME="$home/.config" "$app" >/dev/null 2>&1 &
host=$!

for _ in $(seq 400); do # up to 40 s on a loaded machine
  helper="$(pgrep -P "$host" -f -- '--juce-gtkwebkitfork-child' || true)"
  [ -n "$helper" ] && break
  sleep 0.1
done
if [ -z "$helper" ]; then
  echo "FAILED: the standalone started no web view helper"
  exit 1
fi
sleep 2 # the page is up and the helper is waiting for commands

kill -KILL "$host"
wait "$host" 2>/dev/null || true
host=""

for _ in $(seq 50); do
  if ! kill -0 "$helper" 2>/dev/null || [ "$(ps -o stat= -p "$helper" | cut -c1)" = "Z" ]; then
    echo "PASSED: the helper ended with its host"
    helper=""
    exit 0
  fi
  sleep 0.1
done
echo "FAILED: the helper ($helper) is still running 5 s after its host was killed: $(ps -o stat=,pcpu= -p "$helper")"
exit 1
