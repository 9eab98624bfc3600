#!/usr/bin/env bash
# Manual checks on WebKitGTK with real X pointer events (not part of CTest). Needs python3-gi,
# gir1.2-webkit2-4.1, xdotool and xvfb, and the layout dump of a build
# (build/tests/web/layout.json). Takes ~10 s each.
#   webkit-check.sh press   do pointer moves still arrive after a press, with and without
#                           cancelling its default action (knob, display band, plain elements)?
#   webkit-check.sh rack    does a chain block drag reach the program as a move, and a press with
#                           a wobble as a selection? Expected: chains ["0,3,1,2,4,5,6,20"],
#                           selected 5 and no text selection.
set -euo pipefail
check="${1:?usage: webkit-check.sh press|rack}"
case "$check" in press | rack) ;; *) echo "unknown check: $check" >&2; exit 2 ;; esac
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'kill "${server_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
node --input-type=module -e "
import { writeFileSync } from 'node:fs';
import { installFakeProgram } from '$here/../fake-program.mjs';
import { loadLayout } from '$here/../rig.mjs';
writeFileSync('$work/init.js', '(' + installFakeProgram.toString() + ')(' + JSON.stringify({ layout: loadLayout(), program: {} }) + ');');
"
node --input-type=module -e "import { startServer } from '$here/../rig.mjs'; const { origin } = await startServer(); console.log(origin);" >"$work/origin" &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/origin" ] && break; sleep 0.1; done
xvfb-run -a -s "-screen 0 1280x1000x24" /usr/bin/python3 "$here/webkit_${check}_check.py" "$(cat "$work/origin")/index.html" "$work/init.js" 2>/dev/null | grep -E '^(RESULT|TIMEOUT)'
