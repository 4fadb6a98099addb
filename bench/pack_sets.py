#!/usr/bin/env python3
"""Packs sets of files with velpack, makensis (when installed) and
gzip -9, one after the other in one run, and prints each one's wall time,
processor time, peak memory and output size.

  bench/pack_sets.py VELPACK [--work DIR] [--jobs N] [--levels 9,1,store]
                     [--sets small,product,big,mixed,stretches] [--repeat N]
                     [--install-nsis] [--setup LAUNCHER] [--reference OTHER_VELPACK]

velpack writes a bare payload, or with --setup a setup program around
LAUNCHER (what users make). --reference runs a second velpack program (an
earlier build, say) the same way, taking turns with the first.

With --repeat N every packer runs N times, the packers taking turns, and the
medians of wall and processor time are printed (peak memory: the largest):
on a shared machine one run can be tens of percent off.

The sets are made from the packing benchmark's corpus (bench/pack_bench.cpp),
the same bytes on every machine that has the corpus files:
  small    3,000 slices of 1 to 20 KiB of the corpus (about 32 MB)
  product  the corpus files themselves (programs, DLLs, texts, images)
  big      one file of 300,000,000 bytes: the corpus files over and over
  mid      one file of 128 MiB made the same way (not made unless asked for)
  huge     one file of 1 GiB made the same way (not made unless asked for)
  real     4,000 real files of up to 64 KiB: the first ones under /usr/include
           in name order (headers of the installed packages), copied
  mixed    3,000 files of 1 to 20 KiB, each a stretch of text words, one of
           random bytes and one of zeros (about 32 MB)
  stretches  the same kinds of bytes as three files of 32 MiB each (zeros,
           random, text): with `mixed`, what an entry costs beside its bytes
"""
import argparse
import os
import statistics
import random
import shutil
import subprocess
import sys
import time

WINE = "/usr/lib/i386-linux-gnu/wine/i386-windows/"
CORPUS = [WINE + n for n in (
    "user32.dll comctl32.dll msvcrt.dll kernelbase.dll gdi32.dll advapi32.dll ole32.dll "
    "comdlg32.dll shlwapi.dll msi.dll setupapi.dll wininet.dll riched20.dll cabinet.dll "
    "version.dll msiexec.exe notepad.exe regedit.exe winecfg.exe cmd.exe xcopy.exe "
    "wordpad.exe").split()]
CORPUS += ["/usr/share/common-licenses/" + n
           for n in "GPL-3 GPL-2 LGPL-2.1 Apache-2.0 Artistic GFDL-1.3 MPL-2.0 BSD".split()]
CORPUS += ["/usr/share/icons/Adwaita/512x512/places/folder.png",
           "/usr/share/icons/Adwaita/512x512/places/user-home.png",
           "/usr/share/doc/libxslt1-dev/html/Libxslt-Logo-180x168.gif",
           "/usr/share/doc/nodejs/full-white-stripe.jpg",
           "/usr/share/doc/libpng-dev/examples/pngtest.png"]
BIG = 300_000_000
MID = 128 << 20
HUGE = 1 << 30
REAL_FROM = "/usr/include"
REAL_FILES = 4000
REAL_LARGEST = 64 << 10


def repeated(path, data, size):
    with open(path, "wb") as f:
        written, i = 0, 0
        while written < size:
            chunk = data[i % len(data)][:size - written]
            f.write(chunk)
            written += len(chunk)
            i += 1


def make_sets(work, wanted):
    paths = [p for p in CORPUS if os.path.exists(p)]
    if not paths:
        sys.exit("pack_sets: none of the corpus files exists")
    data = [open(p, "rb").read() for p in paths]
    made = {}
    product = os.path.join(work, "product")
    if not os.path.isdir(product):
        os.makedirs(product)
        for p in paths:
            shutil.copy(p, product)
    made["product"] = product
    small = os.path.join(work, "small")
    if not os.path.isdir(small):
        os.makedirs(small)
        rng = random.Random(11)
        weights = [len(d) for d in data]
        for i in range(3000):
            d = data[rng.choices(range(len(data)), weights=weights)[0]]
            n = min(rng.randint(1024, 20480), len(d))
            at = rng.randint(0, len(d) - n)
            with open(os.path.join(small, "f%04d.bin" % i), "wb") as f:
                f.write(d[at:at + n])
    made["small"] = small
    big = os.path.join(work, "big")
    if not os.path.isdir(big):
        os.makedirs(big)
        repeated(os.path.join(big, "big.bin"), data, BIG)
    made["big"] = big
    for name, size in (("mid", MID), ("huge", HUGE)):
        folder = os.path.join(work, name)
        if name in wanted and not os.path.isdir(folder):
            os.makedirs(folder)
            repeated(os.path.join(folder, name + ".bin"), data, size)
    real = os.path.join(work, "real")
    if "real" in wanted and not os.path.isdir(real):
        os.makedirs(real)
        count = 0
        for root, dirs, names in os.walk(REAL_FROM):
            dirs.sort()
            for n in sorted(names):
                p = os.path.join(root, n)
                if count == REAL_FILES or os.path.islink(p) or not os.path.isfile(p):
                    continue
                if 0 < os.path.getsize(p) <= REAL_LARGEST:
                    # Numbered: the same names under every packer, whatever the folders.
                    shutil.copy(p, os.path.join(real, "r%04d_%s" % (count, n)))
                    count += 1
    words = open("/usr/share/common-licenses/GPL-3", "rb").read().split()
    rng = random.Random(12)

    def text(n):
        out = bytearray()
        while len(out) < n:
            out += rng.choice(words) + b" "
        return bytes(out[:n])

    mixed = os.path.join(work, "mixed")
    if not os.path.isdir(mixed):
        os.makedirs(mixed)
        for i in range(3000):
            n = rng.randint(1024, 20480)
            a, b = sorted(rng.sample(range(1, n), 2))
            with open(os.path.join(mixed, "m%04d.bin" % i), "wb") as f:
                f.write(text(a) + rng.randbytes(b - a) + bytes(n - b))
    made["mixed"] = mixed
    stretches = os.path.join(work, "stretches")
    if not os.path.isdir(stretches):
        os.makedirs(stretches)
        for name, make in (("zeros", bytes), ("random", rng.randbytes), ("text", text)):
            with open(os.path.join(stretches, name), "wb") as f:
                f.write(make(32 << 20))
    made["stretches"] = stretches
    return made


def files_of(folder):
    return sorted(os.path.join(folder, n) for n in os.listdir(folder))


def measure(command, output, stdout=None):
    """Wall seconds, processor seconds and peak memory (MB) of one process.
    posix_spawn starts it without a copy of this script's memory, which
    would count in its peak."""
    actions = []
    if stdout is not None:
        actions.append((os.POSIX_SPAWN_OPEN, 1, stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644))
    else:
        actions.append((os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0))
    errors = output + ".err"
    actions.append((os.POSIX_SPAWN_OPEN, 2, errors, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644))
    start = time.monotonic()
    pid = os.posix_spawnp(command[0], command, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("pack_sets: %s failed: %s" % (" ".join(command[:3]), open(errors).read()))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0, os.path.getsize(output)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("velpack")
    parser.add_argument("--work", default="/tmp/vel-pack-sets")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--levels", default="9,1")
    parser.add_argument("--sets", default="small,product,big")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--setup", metavar="LAUNCHER", help="write setup programs around LAUNCHER")
    parser.add_argument("--reference", metavar="VELPACK", help="a second velpack, run the same way")
    parser.add_argument("--install-nsis", action="store_true",
                        help="apt-get install nsis when makensis is missing (as root)")
    args = parser.parse_args()
    if args.install_nsis and not shutil.which("makensis"):
        subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends", "nsis"], check=True)
    os.makedirs(args.work, exist_ok=True)
    # The sets are made by a child, so that this process stays small.
    names = ("small", "product", "big", "mixed", "stretches", "mid", "huge", "real")
    asked = ("mid", "huge", "real")  # made only when asked for
    wanted = args.sets.split(",")
    if not all(os.path.isdir(os.path.join(args.work, n)) for n in names if n not in asked or n in wanted):
        subprocess.run([sys.executable, __file__, "--make-sets", args.work, ",".join(wanted)], check=True)
    sets = {n: os.path.join(args.work, n) for n in names}
    out = os.path.join(args.work, "out")
    os.makedirs(out, exist_ok=True)
    print("%-8s %-22s %9s %9s %9s %12s %7s" % ("set", "packer", "wall s", "cpu s", "peak MB", "bytes", "ratio"))
    for name in args.sets.split(","):
        folder = sets[name]
        files = files_of(folder)
        size = sum(os.path.getsize(f) for f in files)
        largest = max(os.path.getsize(f) for f in files)
        runs = []  # (packer, command, output, stdout)
        kind = ["--launcher", args.setup, "--allow-pe32plus"] if args.setup else ["--payload-only"]
        programs = [("velpack", args.velpack)] + ([("reference", args.reference)] if args.reference else [])
        for level in args.levels.split(","):
            # "store": the packer's own work without compressing.
            option = "--store" if level == "store" else "-" + level
            for label, program in programs:
                target = os.path.join(out, "%s.%s.l%s" % (name, label, level))
                runs.append(("%s %s -j%d" % (label, option, args.jobs),
                             [program, "pack", "-q", option, "-j%d" % args.jobs] + kind + ["-o", target, folder],
                             target, None))
        if shutil.which("makensis"):
            script = os.path.join(out, name + ".nsi")
            target = os.path.join(out, name + "-nsis.exe")
            with open(script, "w") as f:
                f.write('OutFile "%s"\nRequestExecutionLevel user\nInstallDir "$TEMP\\%s"\n'
                        'Section\nSetOutPath "$INSTDIR"\nFile /r "%s/*.*"\nSectionEnd\n'
                        % (target, name, folder))
            runs.append(("makensis", ["makensis", "-V1", script], target, None))
        target = os.path.join(out, name + ".gz")
        runs.append(("gzip -9", ["gzip", "-9", "-c"] + files, target, target))
        results = [[] for _ in runs]
        for _ in range(max(args.repeat, 1)):
            for i, (_, command, target, stdout) in enumerate(runs):
                results[i].append(measure(command, target, stdout=stdout))
        rows = []
        for (packer, _, _, _), measured in zip(runs, results):
            rows.append((packer, (statistics.median(m[0] for m in measured),
                                  statistics.median(m[1] for m in measured),
                                  max(m[2] for m in measured), measured[-1][3])))
        for packer, (wall, cpu, peak, packed) in rows:
            print("%-8s %-22s %9.2f %9.2f %9.1f %12d %7.4f" % (name, packer, wall, cpu, peak, packed, packed / size))
        print("%-8s %d files, %d bytes, largest %d; memory goal 64 MiB + 32 MiB x %d jobs = %.1f MiB"
              % (name, len(files), size, largest, args.jobs, 64 + 32 * args.jobs))
        sys.stdout.flush()


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--make-sets":
        make_sets(sys.argv[2], sys.argv[3].split(","))
    else:
        main()
