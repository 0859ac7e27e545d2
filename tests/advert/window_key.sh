#!/bin/sh
# Run inside an X server: starts the advert, presses a modifier alone (which must not end it)
# and then a letter key (which must), both as real key events through xdotool.
# Exit status: 0 passed; 3 no window; 4 ended by itself; 5 ended by the modifier;
# 6 did not end on the key; else the advert's own status.
bin=$1
"$bin" &
pid=$!
wid=$(timeout 30 xdotool search --sync --name '^advert$' | head -n 1)
if [ -z "$wid" ]; then kill "$pid" 2>/dev/null; wait "$pid"; exit 3; fi
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
sleep 1
kill -0 "$pid" 2>/dev/null || exit 4
xdotool key --clearmodifiers shift
sleep 1
kill -0 "$pid" 2>/dev/null || exit 5
xdotool key a
i=0
while kill -0 "$pid" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
if kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid"; exit 6; fi
wait "$pid"
