#!/usr/bin/env bash
# large_entry.sh: one entry of SIZE_MB (default 1024) megabytes, extracted by a
# setup program made with velpack and, beside it, by an installer that NSIS's
# makensis builds around the same file; both run under the same 64-bit Wine
# (the win64 build's launcher: this machine may not run 32-bit programs).
# Prints the wall-clock time and the peak resident memory (VmHWM, the largest
# one among the processes of the run) of each, and checks the extracted file.
#
#   bash bench/large_entry.sh            # stored entry (velpack --store, NSIS SetCompress off)
#   MODE=packed bash bench/large_entry.sh  # compressed (velpack default, NSIS zlib)
#
# Needs the win64 build (make win64) and builds velpack in build/bench. NSIS
# is installed when missing (Debian package nsis), or its run is skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
eval "$(bash "$root/scripts/wine.sh" env)"
size_mb=${SIZE_MB:-1024}
mode=${MODE:-store}
win=${WIN64_BUILD:-$root/build/win64}
tools=${BENCH_BUILD:-$root/build/bench}
work=${WORK:-$root/build/large-entry}
launcher=$win/tools/velpack/velexe.exe

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

cmake --build "$win" --target velexe >/dev/null
cmake -S "$root" -B "$tools" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEL_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$tools" --target velpack >/dev/null
velpack=$(find "$tools" -name velpack -type f -perm -u+x | head -n 1)

rm -rf "$work"
mkdir -p "$work/product"
big=$work/product/big.bin
if [ "$mode" = packed ]; then
  # Compressible: Wine's own programs and libraries, over and over.
  python3 - "$big" "$size_mb" <<'EOF'
import glob, sys
out, size = sys.argv[1], int(sys.argv[2]) << 20
parts = [open(p, 'rb').read() for p in sorted(glob.glob('/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/*.dll'))[:200]]
with open(out, 'wb') as f:
    left = size
    while left > 0:
        for p in parts:
            chunk = p[:left]
            f.write(chunk)
            left -= len(chunk)
            if left == 0:
                break
EOF
else
  head -c $((size_mb << 20)) /dev/urandom >"$big"
fi
printf '[Produit]\r\nInstall=Grand fichier\r\n' >"$work/product/large.zep"
# install.exe: a small program that ends at once.
cp /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/hostname.exe "$work/product/install.exe"

store=()
[ "$mode" = store ] && store=(--store)
# The win64 launcher is PE32+, which the packer takes only when told.
"$velpack" pack -q "${store[@]}" --allow-pe32plus -o "$work/velpack-setup.exe" --launcher "$launcher" "$work/product"
"$velpack" list "$work/velpack-setup.exe"

prefix=$win/wineprefix
bash "$root/scripts/wine.sh" prefix "$prefix" amd64
vel_wine_setup "$prefix" amd64
winpath() { printf 'Z:%s' "${1//\//\\}"; }
"$VEL_WINE" cmd /c exit >/dev/null 2>&1 || true # server and prefix ready before timing
# Wine takes the temporary folder from its prefix, not from the environment.
temp=$("$VEL_WINE" cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')
tmpvel=$("$VEL_WINE" winepath -u "$temp" 2>/dev/null | tr -d '\r')/tmp_vel
rm -rf "$tmpvel"

# measure NAME EXE ARGS...: runs the program under Wine, polls the VmHWM of
# every process whose command line names NAME, prints seconds and peak MB.
measure() {
  local name=$1
  shift
  local start end peak=0 pid hwm
  start=$(date +%s.%N)
  "$VEL_WINE" "$@" >/dev/null 2>&1 &
  local runner=$!
  while kill -0 "$runner" 2>/dev/null; do
    for pid in $(pgrep -f "$name" || true); do
      hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
      [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
    done
    sleep 0.05
  done
  wait "$runner" || true
  end=$(date +%s.%N)
  awk -v n="$name" -v s="$start" -v e="$end" -v p="$peak" \
    'BEGIN { printf "%s: %.2f s, peak resident %.1f MB\n", n, e - s, p / 1024 }'
}

megabytes() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", b / 1048576 }'; }
echo "entry: $size_mb MB ($mode); velpack setup program: $(megabytes "$work/velpack-setup.exe") MB"
measure velpack-setup.exe "$work/velpack-setup.exe" auto=1
cmp "$big" "$tmpvel/big.bin" && echo "velpack-setup.exe: big.bin restored exactly"
rm -rf "$tmpvel"

if ! command -v makensis >/dev/null && [ "$(id -u)" = 0 ]; then
  apt-get install -y -q nsis >/dev/null || true
fi
if ! command -v makensis >/dev/null; then
  echo "nsis: makensis not found; the peer's run is skipped"
  exit 0
fi
compress='SetCompress off'
[ "$mode" = packed ] && compress='SetCompressor zlib'
cat >"$work/nsis.nsi" <<EOF
Unicode true
Target amd64-unicode
$compress
OutFile "nsis-setup.exe"
InstallDir "\$TEMP\\nsis_out"
RequestExecutionLevel user
SilentInstall silent
Section
  SetOutPath "\$INSTDIR"
  File "product\\big.bin"
SectionEnd
EOF
(cd "$work" && makensis -V1 nsis.nsi)
echo "nsis setup program: $(megabytes "$work/nsis-setup.exe") MB"
measure nsis-setup.exe "$work/nsis-setup.exe" /S "/D=$(winpath "$work/nsis_out")"
cmp "$big" "$work/nsis_out/big.bin" && echo "nsis-setup.exe: big.bin restored exactly"
