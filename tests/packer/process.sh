#!/usr/bin/env bash
# process.sh WORKDIR VELPACK...: runs the real velpack program (natively, or
# velpack.exe through the Wine runner) for a pack/list/verify/extract round
# trip, exit codes, the split of standard output and error, and the time and
# memory of reading a hostile setup program.
set -uo pipefail
work=$1
shift
velpack=("$@")
corpus=$(cd "$(dirname "$0")/../../fuzz/corpus" && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# run NAME EXPECTED-STATUS ARGS...: keeps stdout in NAME.out, stderr in NAME.err
run() {
    local name=$1 want=$2
    shift 2
    "${velpack[@]}" "$@" >"$name.out" 2>"$name.err"
    local got=$?
    [ "$got" -eq "$want" ] || fail "$name: exit $got, expected $want ($(cat "$name.err"))"
}

# The Wine runner answers 77 where it cannot run a program of that machine.
if [[ "${velpack[0]}" == *wine.sh ]]; then
    "${velpack[@]}" --version >/dev/null 2>&1
    [ $? -eq 77 ] && { echo "SKIP: Wine cannot run velpack here"; exit 77; }
fi

mkdir in
: >in/empty.txt
printf 'x' >in/one.bin
printf 'MZ' >in/install.exe
head -c 70000 /dev/zero | tr '\0' 'A' >in/run.bin
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 3)' >in/all256.bin
python3 -c 'import random, sys; r = random.Random(5); sys.stdout.buffer.write(bytes(r.getrandbits(8) for _ in range(150000)))' >in/random.bin
for i in $(seq 1 2000); do echo "Install=Produit $((i % 13))"; done >in/setup.zep
touch -d '2001-02-03 04:05:06Z' in/one.bin
touch -d '1975-06-07 08:09:10Z' in/setup.zep

run version 0 --version
[ "$(cat version.out)" = "velpack 1.0" ] || fail "version: $(cat version.out)"
run nocommand 2
[ -s nocommand.out ] && fail "usage error wrote to standard output"
grep -q '^velpack: error: no command given$' nocommand.err || fail "nocommand: $(cat nocommand.err)"
run noout 2 pack in

run pack 0 pack --payload-only -q -o p.bin in
[ -s pack.out ] && fail "pack -q wrote to standard output"
# Progress goes only to a terminal: here standard error is a file.
run summary 0 pack --payload-only -o p1.bin in
[ -s summary.err ] && fail "pack drew progress into a file: $(cat -A summary.err)"
grep -q '^p1.bin: 7 entries, payload [0-9]* bytes' summary.out || fail "summary: $(cat summary.out)"
# On a terminal (a pseudo-terminal from script), one line redrawn in place.
if [[ "${velpack[0]}" != *wine.sh ]]; then
    script -qec "$(printf '%q ' "${velpack[@]}") pack --payload-only -o tty.bin in" /dev/null >tty.out
    cr=$'\r'
    grep -q "${cr}velpack: 7/7 files, [0-9.]* of [0-9.]* KiB, [0-9.]* KiB/s *${cr}*\$" tty.out ||
        fail "no progress line on a terminal: $(cat -A tty.out)"
    script -qec "$(printf '%q ' "${velpack[@]}") pack -q --payload-only -o tty.bin in" /dev/null >quiet.out
    [ -s quiet.out ] && fail "pack -q drew on a terminal: $(cat -A quiet.out)"
fi
run pack2 0 pack --payload-only -q -j 1 -o p2.bin in
cmp -s p.bin p2.bin || fail "the same inputs gave different payloads"

run list 0 list p.bin
tr -d '\r' <list.out >list.txt && mv list.txt list.out
[ -s list.err ] && fail "list wrote to standard error: $(cat list.err)"
[ "$(wc -l <list.out)" -eq 7 ] || fail "list: $(cat list.out)"
grep -q $'^1\t[02]\t0\t0\t[^\t]*\tempty.txt$' list.out || fail "list: empty.txt line: $(cat list.out)"
grep -q $'\t2001-02-03T04:05:06Z\tone.bin$' list.out || fail "list: time of one.bin: $(cat list.out)"
grep -q $'\t1975-06-07T08:09:10Z\tsetup.zep$' list.out || fail "list: time of setup.zep"

run verify 0 verify p.bin
mkdir out
run extract 0 extract p.bin -C out
for f in in/*; do
    name=$(basename "$f")
    cmp -s "$f" "out/$name" || fail "extract: $name differs"
    [ "$(stat -c %Y "$f")" = "$(stat -c %Y "out/$name")" ] || fail "extract: time of $name"
done

# A damaged entry: exit 1, the index told on standard error.
python3 - <<'PY'
data = bytearray(open("p.bin", "rb").read())
data[-1] ^= 0x40
open("bad.bin", "wb").write(data)
PY
run badverify 1 verify bad.bin
grep -q '^velpack: error: bad.bin: entry 6: checkword does not match: the record is damaged$' badverify.err || fail "badverify: $(cat badverify.err)"
run badlist 1 list bad.bin
[ "$(wc -l <badlist.out)" -eq 6 ] || fail "badlist: entries before the damage"
# The JSON list, damaged or not, is one document of the entries read.
run json 0 list --json p.bin
python3 -c 'import json, sys; e = json.load(open(sys.argv[1])); sys.exit(len(e) != 7 or e[3]["name"] != "one.bin" or e[3]["time"] != "2001-02-03T04:05:06Z")' json.out ||
    fail "list --json: $(cat json.out)"
run badjson 1 list --json bad.bin
python3 -m json.tool badjson.out >/dev/null && [ "$(grep -c '"index"' badjson.out)" -eq 6 ] ||
    fail "list --json of a damaged payload: $(cat badjson.out)"

# A summary that cannot be written: the output stays whole, and that is said.
"${velpack[@]}" pack --payload-only -o full.bin in >/dev/full 2>full.err
got=$?
tr -d '\r' <full.err >full.txt
[ "$got" -eq 1 ] || fail "summary into /dev/full: exit $got"
[ "$(cat full.txt)" = "velpack: error: cannot write the summary to standard output; full.bin is written and complete" ] ||
    fail "summary into /dev/full: $(cat full.err)"
cmp -s full.bin p.bin || fail "summary into /dev/full: the output is not the payload"

# A file cut short while the packing runs (-j 1 reads the files in order, each
# after the one before is packed): refused, nothing written.
if [[ "${velpack[0]}" != *wine.sh ]]; then
    mkdir cut
    head -c 3000000 /dev/urandom >cut/a.bin
    head -c 1000000 /dev/urandom >cut/b.bin
    "${velpack[@]}" pack --payload-only -q -j 1 -o cut.bin cut >cut.out 2>cut.err &
    pid=$!
    # Once a.bin is being read the files are listed, and b.bin comes after a.bin is compressed.
    for _ in $(seq 1 3000); do
        read_bytes=$(awk '/^rchar:/ { print $2 }' /proc/$pid/io 2>/dev/null)
        [ "${read_bytes:-0}" -gt 2000000 ] && break
        sleep 0.005
    done
    truncate -s 1000 cut/b.bin
    wait $pid
    got=$?
    [ "$got" -eq 1 ] || fail "file cut while packed: exit $got"
    [ "$(cat cut.err)" = "velpack: error: cut/b.bin: changed while being read" ] ||
        fail "file cut while packed: $(cat cut.err)"
    [ -e cut.bin ] && fail "file cut while packed: an output was written"
fi

# A setup program of 262 KB whose resource tree, through shared directories,
# stands for 65,536 leaves all carrying two names of 65,535 characters: list,
# verify and extract refuse it at once, in little memory (its leaves read one
# by one took tens of seconds and gigabytes). Measured as a child of Python:
# its exit code, seconds and peak resident KiB.
if [[ "${velpack[0]}" != *wine.sh ]]; then
    cp "$corpus/pe_resource/crowded-names.exe" crowded.exe
    mkdir crowded-out
    for command in list verify extract; do
        extra=()
        [ "$command" = extract ] && extra=(-C crowded-out)
        read -r got seconds peak < <(python3 -c '
import resource, subprocess, sys, time
start = time.monotonic()
try:
    status = subprocess.run(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=open(sys.argv[1], "w"), timeout=20).returncode
except subprocess.TimeoutExpired:
    status = "timeout"
print(status, "%.2f" % (time.monotonic() - start), resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
' "crowded-$command.err" "${velpack[@]}" "$command" crowded.exe "${extra[@]}")
        [ "$got" = 1 ] || fail "crowded resource tree, $command: exit $got"
        [ "$(cat "crowded-$command.err")" = "velpack: error: crowded.exe: resource tree has more leaves than its section holds" ] ||
            fail "crowded resource tree, $command: $(cat "crowded-$command.err")"
        # Bounds that hold with the sanitizers too (a release build takes
        # about 0.05 s and 8 MiB).
        python3 -c 'import sys; sys.exit(float(sys.argv[1]) > 10 or int(sys.argv[2]) > 128 * 1024)' "$seconds" "$peak" ||
            fail "crowded resource tree, $command: $seconds s, $peak KiB at most"
    done
    [ -z "$(ls crowded-out)" ] || fail "crowded resource tree: extract wrote $(ls crowded-out)"
fi

# A refused input: exit 1 and no output file.
mkdir -p nested/sub
run refused 1 pack --payload-only -o refused.bin nested
[ -e refused.bin ] && fail "refused run left an output"
ls | grep -q tmp && fail "refused run left a temporary file"

[ "$failures" -eq 0 ] && echo "process: all checks passed"
[ "$failures" -eq 0 ]
