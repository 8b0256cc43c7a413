#!/usr/bin/env bash
# Sets up, builds and starts Registers on the files given, or on the example register.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
files=("$@")
[ ${#files[@]} -gt 0 ] || files=("$here/examples/contacts.register")
if [ -x "$here/build/bin/registers" ]; then
  exec "$here/build/bin/registers" "${files[@]}"
fi
# Until the desktop application exists, show what the command line tool does with the files.
cli="$here/build/bin/registers-cli"
for f in "${files[@]}"; do
  echo "== registers-cli info $f"
  "$cli" info "$f"
  echo "== registers-cli cards $f (first lines)"
  "$cli" cards "$f" | head -n 30
done
