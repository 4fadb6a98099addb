#!/usr/bin/env bash
# make-pictures.sh [BUILD]: refreshes the README's pictures of what the end
# user sees, docs/confirmation.png, docs/progress.png and docs/damaged.png,
# by running the demonstration's setup program under Wine on a virtual
# display of its own, pictured with ImageMagick's import. Needs what
# `make demo` builds in BUILD (default: build); runs the x86_64 twin when
# the win64 build has it (the same dialogs, fast under 64-bit Wine).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Always a private virtual display: pictures of the whole screen show nothing else.
if [ -z "${VEL_PICTURES_DISPLAY:-}" ]; then
  VEL_PICTURES_DISPLAY=1 exec xvfb-run -a -s "-screen 0 800x600x24" bash "$0" "$@"
fi
eval "$(bash "$root/scripts/wine.sh" env)"
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
fail() { printf 'make-pictures: %s\n' "$*" >&2; exit 1; }

velpack=$build/release/tools/velpack/velpack
win=$build/win64 launcher=$build/win64/tools/velpack/velexe.exe allow=(--allow-pe32plus)
if [ ! -f "$launcher" ]; then
  win=$build/win32 launcher=$build/release/tools/velpack/velexe.exe allow=()
fi
bin=$win/demo/bin
for f in "$velpack" "$launcher" "$bin/install.exe" "$bin/AutoInst_prepare.exe"; do
  [ -f "$f" ] || fail "$f is missing; run make demo first"
done

work=$build/pictures
prefix=$work/wineprefix
rm -rf "$work/product" "$work"/*.exe "$work"/*.png
mkdir -p "$work/product"
cp "$root"/resources/demo/product/* "$bin/install.exe" "$bin/AutoInst_prepare.exe" "$work/product/"
# Enough data for the progress dialog to stay up while it is pictured.
python3 -c "
import random, sys
r = random.Random(7)
with open(sys.argv[1], 'wb') as f:
    for i in range(600000):
        f.write(b'Quenda: ligne %07d, valeur %d\r\n' % (i, r.randrange(1 << 30)))
" "$work/product/donnees.dat"
setup=$work/quenda-setup.exe
"$velpack" pack -q "${allow[@]}" --launcher "$launcher" -o "$setup" "$work/product"
"$velpack" pack -q --payload-only -o "$work/payload.bin" "$work/product"
# The damaged setup: one byte of its payload changed.
python3 - "$setup" "$work/payload.bin" "$work/damaged-setup.exe" <<'PY'
import sys
program, payload = (open(p, "rb").read() for p in sys.argv[1:3])
at = program.find(payload)
assert at > 0, "payload not found in the setup program"
damaged = bytearray(program)
damaged[at + len(payload) // 2] ^= 0x5A
open(sys.argv[3], "wb").write(bytes(damaged))
PY

arch=$(vel_wine_machine "$launcher")
bash "$root/scripts/wine.sh" prefix "$prefix" "$arch"
vel_wine_setup "$prefix" "$arch"

# On a black screen of its own, the dialog is what -trim leaves of it.
screen() { import -window root "$1" && convert "$1" -trim +repage "$1" 2>/dev/null; }
drawn() { local w; w=$(identify -format %w "$1"); [ "$w" -gt 100 ] && [ "$w" -lt 790 ]; }
# picture NAME DELAY SETUP ARGS...: starts the setup and pictures the screen
# once it has been up DELAY seconds, then ends every program of the prefix.
# DELAY "first": the first picture showing a dialog, and one second later
# (its texts drawn), for the progress dialog that closes by itself.
picture() {
  local name=$1 delay=$2 program=$3
  shift 3
  "$VEL_WINE" "$program" "$@" >"$work/$name.log" 2>&1 &
  local setup=$! i
  if [ "$delay" = first ]; then
    for i in $(seq 1 300); do
      screen "$work/$name.png" && drawn "$work/$name.png" && break
      sleep 0.2
    done
    sleep 1
    screen "$work/$name.later.png" && drawn "$work/$name.later.png" && mv "$work/$name.later.png" "$work/$name.png"
  else
    sleep "$delay"
    screen "$work/$name.png"
  fi
  "$VEL_WINESERVER" -k 2>/dev/null || true
  wait $setup || true
  drawn "$work/$name.png" || fail "no dialog of $program was pictured"
}
# Wine's first start in a prefix is slow: the dialogs that wait get time.
picture confirmation 15 "$setup" /lang=fr
picture progress first "$setup" auto=1 /lang=fr
picture damaged 15 "$work/damaged-setup.exe" /lang=fr

mkdir -p "$root/docs"
for name in confirmation progress damaged; do
  convert "$work/$name.png" -strip -define png:compression-level=9 "$root/docs/$name.png"
  printf 'make-pictures: docs/%s.png (%s bytes)\n' "$name" "$(stat -c %s "$root/docs/$name.png")"
done
