#!/usr/bin/env bash
# The browser test: builds the web site (scripts/web.sh) and drives the page in headless Chromium
# (web/test/browser_test.mjs): the log mode's whole show against tests/golden/show.log, the error
# lines, the real-time show in its worker with its counters and controls, seeks and #from= links
# against the golden frames, WebGL against the 2D canvas, and the phone layout.
#
#   scripts/webtest.sh [--screenshot FILE.png] [--only CHECK]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
site=$here/build-web/test-site
"$here/scripts/web.sh" "$site"
cd "$here/web/test"
[ -d node_modules/puppeteer-core ] || npm ci --no-audit --no-fund >/dev/null
exec node browser_test.mjs "$site" "$here/tests/golden/show.log" "$@"
