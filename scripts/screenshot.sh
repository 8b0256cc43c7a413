#!/usr/bin/env bash
# Makes the software-centre screenshot: the example register in a window of 1200×750 under a
# private X server, with fresh settings. Usage: scripts/screenshot.sh [OUT.png]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$here/packaging/screenshots/registers-main.png}"
app="$here/build/bin/registers"
[ -x "$app" ] || { echo "screenshot: build the application first (scripts/build.sh)" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
scratch="$(mktemp -d)"
display=""
cleanup() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
# A free display number: the first one without a lock file.
for n in $(seq 90 120); do
  if [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "screenshot: no free X display" >&2; exit 1; }
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY="$display" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
       XDG_DATA_HOME="$scratch/data" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cp "$here/examples/contacts.register" "$scratch/Contacts.register"
"$app" "$scratch/Contacts.register" >/dev/null 2>&1 &
app_pid=$!
window="$(xdotool search --sync --onlyvisible --name 'Contacts' | head -n 1)"
xdotool windowmove "$window" 0 0 windowsize "$window" 1200 750
sleep 1.5
# The inspector shows what the selected cards share: open it, then select two rows.
xdotool mousemove --window "$window" 54 45 click 1
sleep 0.5
xdotool mousemove --window "$window" 300 128 click 1
xdotool keydown shift key Down keyup shift
sleep 1
import -window root -crop 1200x750+0+0 +repage "$out"
echo "$out"
