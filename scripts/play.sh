#!/usr/bin/env bash
# Builds everything and plays the show.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" "$here/build"
if [ -x "$here/build/bin/demo" ]; then
  exec "$here/build/bin/demo" "$@"
fi
echo "Built the libraries and tools into build/bin; the show itself is not part of this build yet."
