#!/bin/sh
# Run inside an X server, in a scratch folder: starts the demo, waits for its window, looks at
# the window three times half a second apart (each picture must show something, and they must not
# all be the same), presses a key as a real X key event and expects the demo to end with status 0.
# Exit status: 0 passed; 3 no window; 4 the demo ended by itself; 5 a black picture; 6 the
# pictures did not change; 7 the key did not end it; 8 a picture could not be taken; else the
# demo's own status.
bin=$1
"$bin" </dev/null >demo.out 2>demo.err &
pid=$!
wid=$(timeout 90 xdotool search --sync --name '^tavik$' | head -n 1)
if [ -z "$wid" ]; then kill "$pid" 2>/dev/null; wait "$pid"; exit 3; fi
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid" 2>/dev/null
# The logo's first frames come out of black through the flickering square law; give it time.
sleep 3
for n in 1 2 3; do
  kill -0 "$pid" 2>/dev/null || exit 4
  if ! import -window root "shot$n.png" 2>/dev/null; then kill "$pid"; wait "$pid"; exit 8; fi
  level=$(convert "shot$n.png" -colorspace Gray -format '%[fx:maxima]' info: 2>/dev/null)
  echo "shot $n brightest $level" >>shots.txt
  if [ -z "$level" ] || awk "BEGIN { exit !($level < 0.05) }"; then kill "$pid"; wait "$pid"; exit 5; fi
  sleep 0.5
done
if cmp -s shot1.png shot2.png && cmp -s shot2.png shot3.png; then kill "$pid"; wait "$pid"; exit 6; fi
xdotool key a
i=0
while kill -0 "$pid" 2>/dev/null && [ $i -lt 150 ]; do sleep 0.1; i=$((i + 1)); done
if kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid"; exit 7; fi
wait "$pid"
