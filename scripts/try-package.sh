#!/usr/bin/env bash
# Builds the Debian package and installs it into a fresh Debian 12 (bookworm) tree made with
# debootstrap, then runs the tool and starts the application there (offscreen). Needs root and
# the network to Debian's mirror. Usage: scripts/try-package.sh [CHROOT_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
root="${1:-$here/build/chroot-bookworm}"
[ "$(id -u)" -eq 0 ] || { echo "try-package: run as root (debootstrap and chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap
"$here/scripts/build.sh"
(cd "$here/build" && cpack >/dev/null)
deb="$(ls -t "$here"/build/registers_*_amd64.deb | head -n 1)"
[ -x "$root/usr/bin/apt-get" ] || debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$here/examples/contacts.register" "$root/tmp/"
mount --bind /proc "$root/proc"
trap 'umount "$root/proc"' EXIT
chroot "$root" env DEBIAN_FRONTEND=noninteractive bash -euc "
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends /tmp/$(basename "$deb") >/dev/null
  registers-cli info /tmp/contacts.register >/dev/null
  set +e
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/run timeout 5 registers /tmp/contacts.register
  rc=\$?
  set -e
  # 124: still running when the timeout ended it, which is what a started window does.
  [ \$rc -eq 124 ] || { echo \"try-package: registers ended with \$rc\" >&2; exit 1; }
  echo 'try-package: installed, the tool read the example and the application started'
"
