#!/usr/bin/env bash
# demo.sh [BUILD] [--ask]
# Packs the demonstration product of resources/demo (an installation
# description with "Install=", its own install.exe, a pre-installation program
# and a few files) into a setup program with the release velpack and the
# launcher it finds beside itself, runs it under Wine and tells what
# happened: the dialogs seen (with pictures), the files written into tmp_vel
# with their times, and the programs started with their command lines.
#   BUILD  the build folder of `make` (default: build), holding release/,
#          win32/ and win64/
#   --ask  no "auto=1": the confirmation dialog waits for an answer, on this
#          machine's display when there is one
# Without a display everything runs on a virtual one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
eval "$(bash "$root/scripts/wine.sh" env)"

build=build
ask=0
for a in "$@"; do
  case $a in
    --ask) ask=1 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) build=$a ;;
  esac
done
case $build in /*) ;; *) build=$root/$build ;; esac

say() { printf '%s\n' "$*"; }
fail() { printf 'demo: %s\n' "$*" >&2; exit 1; }

velpack=$build/release/tools/velpack/velpack
for f in "$velpack" "$build/release/tools/velpack/velexe.exe" "$build/win32/demo/bin/install.exe"; do
  [ -f "$f" ] || fail "$f is missing; run make first"
done

out=$build/demo
shots=$out/pictures
rm -rf "$out/product" "$out/product-x86_64" "$out/icons" "$shots" "$out"/quenda-setup*.exe
mkdir -p "$shots"

# stage FOLDER BIN: the product, with the programs of BIN: its texts with
# fixed dates (to see them restored), its two programs, and a larger data file.
stage() {
  local stage=$1 bin=$2
  mkdir -p "$stage"
  cp "$root"/resources/demo/product/* "$stage"/
  cp "$bin/install.exe" "$bin/AutoInst_prepare.exe" "$stage"/
  python3 -c "
import sys
line = b'Quenda: donn\xe9es de d\xe9monstration, ligne %06d\r\n'
with open(sys.argv[1], 'wb') as f:
    for i in range(40000):
        f.write(line % i)
" "$stage/donnees.dat"
  TZ=UTC touch -d '2024-03-15 10:30:00' "$stage/quenda.zep" "$stage/quenda.ini"
  TZ=UTC touch -d '2023-11-02 08:15:42' "$stage/lisezmoi.txt"
  TZ=UTC touch -d '2025-01-20 17:05:09' "$stage/donnees.dat"
}

# The product's own icon and version information, as its maker would give them.
python3 "$root/scripts/make-icons.py" "$out/icons" >/dev/null
look=(--icon "$out/icons/four.ico" --file-version 2.1.0.7 --version-info "ProductName=Quenda Démo"
  --version-info "CompanyName=Morvane Informatique")

# The setup program as a user makes it: no --launcher, velpack takes the
# velexe.exe beside it (the win32 build's).
stage "$out/product" "$build/win32/demo/bin"
setup=$out/quenda-setup.exe
"$velpack" pack -o "$setup" "${look[@]}" "$out/product"
say "demo: $setup made with the launcher beside $velpack"

# Wine runs it when 32-bit programs run here; otherwise the x86_64 twin of
# the same setup, made from the win64 build's launcher and programs.
if vel_wine32_usable; then
  win=$build/win32
  launcher=$build/release/tools/velpack/velexe.exe
  how=natively
  vel_pe32_emulated && how="through qemu's i386 emulator"
  say "demo: 32-bit Wine runs here ($how): this setup program is run"
else
  win=$build/win64
  launcher=$win/tools/velpack/velexe.exe
  for f in "$launcher" "$win/demo/bin/install.exe"; do
    [ -f "$f" ] || fail "$f is missing; run make first"
  done
  stage "$out/product-x86_64" "$win/demo/bin"
  setup=$out/quenda-setup-x86_64.exe
  "$velpack" pack -q --allow-pe32plus --launcher "$launcher" -o "$setup" "${look[@]}" "$out/product-x86_64"
  say "demo: this machine cannot run 32-bit programs: its x86_64 twin $setup is run"
fi
bin=$win/demo/bin
[ -f "$bin/demo_watch.exe" ] || fail "$bin/demo_watch.exe is missing; run make first"

prefix=$out/wineprefix
winpath() { printf 'Z:%s' "${1//\//\\}"; }
run() { bash "$root/scripts/wine.sh" run "$prefix" "$@"; }
say "demo: setup program $setup ($(stat -c %s "$setup") bytes), as independent readers see it:"
wrestool -l "$setup" | grep -E -- "--type=(14|3|16) " | sed 's/^/  /'
/usr/bin/python3 -c '
import sys, pefile
pe = pefile.PE(sys.argv[1])
for info in pe.FileInfo[0]:
    for table in getattr(info, "StringTable", []):
        for key, value in table.entries.items():
            print("  " + key.decode() + ": " + value.decode())
' "$setup" 2>/dev/null || true
say "demo: its payload:"
"$velpack" list "$setup" | sed 's/^/  /'

# The prefix is kept between runs; an earlier run's tmp_vel goes, so that
# what is shown below is this run's work.
rm -rf "$prefix"/drive_c/users/*/Temp/tmp_vel
args=(auto=1 /lang=fr)
[ $ask -eq 1 ] && args=(/lang=fr)
say ""
say "demo: running quenda-setup.exe ${args[*]} under Wine"
if [ $ask -eq 1 ] && [ -n "${DISPLAY:-}" ]; then
  say "demo: answer the dialog on your display"
  run "$bin/demo_watch.exe" "$(winpath "$shots")" "$(winpath "$setup")" "${args[@]}" | iconv -f WINDOWS-1252 -t UTF-8 | sed 's/\r$//; s/^/  /'
else
  env -u DISPLAY bash "$root/scripts/wine.sh" run "$prefix" "$bin/demo_watch.exe" "$(winpath "$shots")" \
    "$(winpath "$setup")" "${args[@]}" | iconv -f WINDOWS-1252 -t UTF-8 | sed 's/\r$//; s/^/  /' &
  watcher=$!
  if [ $ask -eq 1 ]; then
    say "demo: no display here: the dialog waits on a virtual one; it is closed after 20 s"
    sleep 20
    vel_wine_setup "$prefix" "$(vel_wine_machine "$launcher")"
    "$VEL_WINESERVER" -k || true
  fi
  wait $watcher || true
fi

for bmp in "$shots"/*.bmp; do
  [ -f "$bmp" ] || continue
  png=${bmp%.bmp}.png
  convert "$bmp" "$png" && rm -f "$bmp"
  say "demo: dialog picture $png"
done
tmpvel=$(find "$prefix/drive_c/users" -maxdepth 3 -type d -name tmp_vel 2>/dev/null | head -n 1)
# Without --ask the setup confirms itself: a demonstration whose setup did
# not write its files and start install.exe did not happen, and says so.
if [ -z "$tmpvel" ]; then
  [ $ask -eq 1 ] && { say "demo: no tmp_vel folder was made (the installation was not confirmed)"; exit 0; }
  fail "no tmp_vel folder was made: the setup program did not install (see the lines above)"
fi
# install.exe is not waited for: give it (emulated, it starts slowly) time to write its log.
for i in $(seq 1 300); do
  [ -f "$tmpvel/install.log" ] && break
  sleep 0.2
done
say ""
say "demo: files in $tmpvel (last-write times, UTC):"
(cd "$tmpvel" && TZ=UTC find . -maxdepth 1 -type f -printf '  %-24f %9s bytes  %TY-%Tm-%Td %TH:%TM:%.2TS\n' | sort -k1,1)
say ""
say "demo: programs started:"
for log in prepare.log install.log; do
  if [ -f "$tmpvel/$log" ]; then
    sed 's/\r$//; s/^/  /' "$tmpvel/$log"
  else
    say "  ($log not written: that program did not run)"
  fi
done
[ -f "$tmpvel/install.log" ] || [ $ask -eq 1 ] || fail "install.exe was not started from $tmpvel"
