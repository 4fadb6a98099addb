#!/usr/bin/env python3
"""setup_speed.py: setup programs made by velpack against NSIS installers of
the same files, as a user sees them: the wall-clock time of the setup process
under 64-bit Wine (x86_64 launcher, "Managed"="N", a persistent wineserver),
runs interleaved, every extracted file checked against its source (bytes and
last-write time) after every run, and the peak private memory (RssAnon) of
the setup process, polled every 5 ms. Prints medians, ours/NSIS and the peak.
Two NSIS installers of each payload: "nsis", silent (/S), and "nsis-page",
which shows its progress page and closes it itself (AutoCloseWindow), the
peer of the launcher's two dialogs.

Payloads, made deterministically under WORK/sets (kept between runs):
  tiny        install.exe and the description only
  product     95 files from Debian's Wine DLLs (about 47 MB)
  files3000   3,000 generated text files of 1-20 KB
  random1g    1 GiB of seeded random bytes, stored (NSIS: SetCompress off)
  dlls1g      1 GiB of Wine DLLs one after another, compressed (NSIS: zlib)
  many20000   20,000 generated files of 0.2-2 KB, against a plain program
              (plain_writer.c) writing the same files with CreateFile,
              WriteFile, SetFileTime and CloseHandle into the same folder

  python3 bench/setup_speed.py                      # tiny product files3000, 3 runs each
  python3 bench/setup_speed.py --sets random1g dlls1g --repeat 3
  python3 bench/setup_speed.py --sets many20000 --repeat 1
  python3 bench/setup_speed.py --pe32 --sets tiny product   # the PE32 launcher
  python3 bench/setup_speed.py --sets tiny --baseline old/velexe.exe   # a change's effect

Needs the win64 build (make win64); builds velpack in build/bench and
plain_writer.exe with the x86_64 mingw compiler; NSIS's makensis (Debian
package nsis, Target amd64-unicode). --pe32 takes the launcher of the win32
build (make win32) and NSIS installers made for x86-unicode instead, run in
the same prefix where 32-bit programs run (natively or emulated).
"""
import argparse
import glob
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINE_DLLS = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
WINE64 = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver64"
# Every generated file's last-write time: 2026-01-01 00:00 UTC plus its number.
BASE_TIME = 1767225600
# Bumped when a generator changes, so that old sets are made again.
GENERATION = "3"

SETS = ["tiny", "product", "files3000", "random1g", "dlls1g", "many20000"]
STORED = {"random1g"}
WORDS = ("setup install file data value window dialog entry payload folder program "
         "the of and to in is for on with as by at from this that be are was it "
         "version product system error return result count index name size time "
         "0 1 2 3 4 5 6 7 8 9 { } ( ) ; = + - * / < >").split()


def log(text):
    print(text, file=sys.stderr, flush=True)


def text_file(path, rng, size):
    words = rng.choices(WORDS, k=size // 4 + 8)
    data = " ".join(words).encode()[:size]
    with open(path, "wb") as f:
        f.write(data)


def common_files(folder, product):
    shutil.copy2(os.path.join(WINE_DLLS, "hostname.exe"), os.path.join(folder, "install.exe"))
    with open(os.path.join(folder, "setup.zep"), "wb") as f:
        f.write(b"[Produit]\r\nInstall=" + product.encode() + b"\r\n")


def make_set(name, folder):
    os.makedirs(folder)
    common_files(folder, name)
    rng = random.Random(name)
    if name == "product":
        names = sorted(glob.glob(os.path.join(WINE_DLLS, "*.dll")) + glob.glob(os.path.join(WINE_DLLS, "*.exe")))
        chosen = [p for p in names if 150000 <= os.path.getsize(p) <= 1000000][:93]
        for p in chosen:
            shutil.copy2(p, folder)
    elif name in ("files3000", "many20000"):
        count, low, high = (3000, 1024, 20480) if name == "files3000" else (20000, 200, 2048)
        for i in range(count):
            text_file(os.path.join(folder, "f%05d.txt" % i), rng, rng.randint(low, high))
    elif name == "random1g":
        with open(os.path.join(folder, "big.bin"), "wb") as f:
            for _ in range(1024):
                f.write(rng.randbytes(1 << 20))
    elif name == "dlls1g":
        parts = [open(p, "rb").read() for p in sorted(glob.glob(os.path.join(WINE_DLLS, "*.dll")))[:200]]
        left = 1 << 30
        with open(os.path.join(folder, "big.bin"), "wb") as f:
            while left > 0:
                for p in parts:
                    chunk = p[:left]
                    f.write(chunk)
                    left -= len(chunk)
                    if left == 0:
                        break
    if name != "product":
        for i, entry in enumerate(sorted(os.listdir(folder))):
            os.utime(os.path.join(folder, entry), (BASE_TIME + i, BASE_TIME + i))


def nsis_script(files, stored, pe32, program="nsis"):
    # "nsis" is silent (run with /S); "nsis-page" shows its progress page and
    # closes it by itself, as the launcher shows its dialogs.
    shown = (["AutoCloseWindow true", "Page instfiles"] if program == "nsis-page" else ["SilentInstall silent"])
    lines = ["Unicode true", "Target x86-unicode" if pe32 else "Target amd64-unicode",
             "SetCompress off" if stored else "SetCompressor zlib",
             'OutFile "%s"' % setup_name(program, pe32), 'InstallDir "$TEMP\\nsis_out"', "RequestExecutionLevel user",
             *shown, "Section", '  SetOutPath "$INSTDIR"', '  File "files\\*.*"',
             # Both programs start install.exe without waiting for it.
             '  Exec \'"$INSTDIR\\install.exe"\'', "SectionEnd"]
    return "\n".join(lines) + "\n"


def setup_name(program, pe32):
    return "%s-setup%s.exe" % (program, "-pe32" if pe32 else "")


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


class Wine:
    def __init__(self, prefix):
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEARCH="win64",
                        WINELOADER=WINE64, WINESERVER=WINESERVER, WINEDLLOVERRIDES="mscoree,mshtml=")
        run(["bash", os.path.join(ROOT, "scripts/wine.sh"), "prefix", prefix, "amd64"], env=self.env)
        # A server that stays up between the runs: no run pays its start.
        subprocess.Popen([WINESERVER, "-p"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
        self.call("reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f")
        self.temp = self.call("cmd", "/c", "echo %TEMP%").strip()
        self.temp_unix = self.call("winepath", "-u", self.temp).strip()
        self.warm = False

    def call(self, *args):
        # Through a file: Wine's services inherit a pipe and keep it open.
        with tempfile.TemporaryFile() as out:
            subprocess.run([WINE64, *args], env=self.env, stdin=subprocess.DEVNULL, stdout=out,
                           stderr=subprocess.DEVNULL)
            out.seek(0)
            return out.read().decode("latin-1")

    def unix(self, path):
        return os.path.join(self.temp_unix, path)

    def measure(self, args):
        """Wall-clock and processor seconds of the process (the processor
        time moves less when the machine is shared), its peak RssAnon in KiB
        and its exit code."""
        start = time.monotonic()
        process = subprocess.Popen([WINE64, *args], env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        status = "/proc/%d/status" % process.pid
        peak = 0
        while True:
            pid, code, usage = os.wait4(process.pid, os.WNOHANG)
            if pid:
                break
            try:
                with open(status) as f:
                    for line in f:
                        if line.startswith("RssAnon:"):
                            peak = max(peak, int(line.split()[1]))
            except OSError:
                pass
            time.sleep(0.005)
        seconds = time.monotonic() - start
        process.returncode = os.waitstatus_to_exitcode(code)
        # This prefix's install.exe ends before the next run starts.
        deadline = time.monotonic() + 20
        while self.running("install.exe") and time.monotonic() < deadline:
            time.sleep(0.02)
        return seconds, usage.ru_utime + usage.ru_stime, peak, process.returncode

    def running(self, name):
        for pid in os.listdir("/proc"):
            try:
                if name.encode() in open("/proc/%s/cmdline" % pid, "rb").read() and \
                        ("WINEPREFIX=" + self.env["WINEPREFIX"]).encode() in open("/proc/%s/environ" % pid, "rb").read():
                    return True
            except (OSError, ValueError):
                pass
        return False

    def stop(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, stderr=subprocess.DEVNULL)


def check(source, out):
    """The problems of the folder out against the files of source."""
    wrong = []
    names = sorted(os.listdir(source))
    present = set(os.listdir(out)) if os.path.isdir(out) else set()
    for name in names:
        a, b = os.path.join(source, name), os.path.join(out, name)
        if name not in present:
            wrong.append(name + ": missing")
        elif os.path.getsize(a) != os.path.getsize(b) or not same_bytes(a, b):
            wrong.append(name + ": other bytes")
        # NSIS keeps times to 2 seconds (it writes 22:16:10 for 22:16:11.0).
        elif not 0 <= os.path.getmtime(a) - os.path.getmtime(b) < 2:
            wrong.append(name + ": other time")
    wrong += [name + ": not in the payload" for name in sorted(present - set(names))]
    return wrong


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 22), fb.read(1 << 22)
            if x != y:
                return False
            if not x:
                return True


def median_line(name, program, seconds, cpu, peaks, reference=None, reference_cpu=None):
    m = statistics.median(seconds)
    c = statistics.median(cpu)
    ratio = "%5.2f" % (m / statistics.median(reference)) if reference else "    -"
    cpu_ratio = "%5.2f" % (c / statistics.median(reference_cpu)) if reference_cpu else "    -"
    return "%-10s %-7s wall %8.3f s  ratio %s   processor %7.3f s  ratio %s   peak RssAnon %6.1f MiB   runs %s" % (
        name, program, m, ratio, c, cpu_ratio, max(peaks) / 1024, " ".join("%.2f" % s for s in seconds))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sets", nargs="+", default=["tiny", "product", "files3000"], choices=SETS)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--prepare", action="store_true", help="make the files and setup programs, run nothing")
    parser.add_argument("--work", default=os.path.join(ROOT, "build/setup-speed"))
    parser.add_argument("--pe32", action="store_true",
                        help="the PE32 launcher of the win32 build against NSIS's x86-unicode installers")
    parser.add_argument("--baseline", metavar="VELEXE",
                        help="another launcher (an earlier build) run in the same rounds as \"before\"")
    parser.add_argument("--win64", default=os.path.join(ROOT, "build/win64"))
    parser.add_argument("--win32", default=os.path.join(ROOT, "build/win32"))
    parser.add_argument("--bench-build", default=os.path.join(ROOT, "build/bench"))
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") and not args.prepare:
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", sys.executable, *sys.argv])

    windows_build = args.win32 if args.pe32 else args.win64
    if not os.path.exists(os.path.join(windows_build, "CMakeCache.txt")):
        sys.exit("%s is not configured: run make %s first" % (windows_build, "win32" if args.pe32 else "win64"))
    run(["cmake", "--build", windows_build, "--target", "velexe"], stdout=subprocess.DEVNULL)
    launcher = os.path.join(windows_build, "tools/velpack/velexe.exe")
    run(["cmake", "-S", ROOT, "-B", args.bench_build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         "-DVEL_BENCH=ON", "-DBUILD_TESTING=OFF"], stdout=subprocess.DEVNULL)
    run(["cmake", "--build", args.bench_build, "--target", "velpack"], stdout=subprocess.DEVNULL)
    velpack = os.path.join(args.bench_build, "tools/velpack/velpack")
    os.makedirs(args.work, exist_ok=True)
    plain = os.path.join(args.work, "plain_writer.exe")
    run(["x86_64-w64-mingw32-gcc", "-O2", "-s", "-o", plain, os.path.join(ROOT, "bench/plain_writer.c")])

    if args.prepare:
        for name in args.sets:
            bench_set(name, args, None, velpack, launcher, plain, None, None)
        return
    wine = Wine(os.path.join(args.work, "wineprefix"))
    tmp_vel = wine.unix("tmp_vel")
    nsis_out = wine.unix("nsis_out")
    results = []
    try:
        for name in args.sets:
            results += bench_set(name, args, wine, velpack, launcher, plain, tmp_vel, nsis_out)
    finally:
        wine.stop()
    print()
    for line in results:
        print(line)


def bench_set(name, args, wine, velpack, launcher, plain, tmp_vel, nsis_out):
    base = os.path.join(args.work, "sets", name)
    files = os.path.join(base, "files")
    stamp = os.path.join(base, "generation")
    if not os.path.exists(stamp) or open(stamp).read() != GENERATION:
        log("%s: making the files" % name)
        shutil.rmtree(base, ignore_errors=True)
        make_set(name, files)
        open(stamp, "w").write(GENERATION)
    stored = name in STORED
    # The payload is packed once; the launcher of the moment wraps it.
    payload = os.path.join(base, "payload.bin")
    if not os.path.exists(payload):
        log("%s: packing" % name)
        run([velpack, "pack", "-q", *(["--store"] if stored else []), "--payload-only", "-o", payload, files])
    ours = os.path.join(base, setup_name("velpack", args.pe32))
    run([velpack, "wrap", "-q", payload, *([] if args.pe32 else ["--allow-pe32plus"]), "--launcher", launcher,
         "-o", ours])
    before = None
    if args.baseline:
        before = os.path.join(base, setup_name("before", args.pe32))
        run([velpack, "wrap", "-q", payload, *([] if args.pe32 else ["--allow-pe32plus"]), "--launcher",
             args.baseline, "-o", before])
    nsis = os.path.join(base, setup_name("nsis", args.pe32))
    page = os.path.join(base, setup_name("nsis-page", args.pe32))
    for program, made in (("nsis", nsis), ("nsis-page", page)):
        if not os.path.exists(made):
            log("%s: makensis (%s)" % (name, program))
            script = "%s%s.nsi" % (program, "-pe32" if args.pe32 else "")
            open(os.path.join(base, script), "w").write(nsis_script(files, stored, args.pe32, program))
            run(["makensis", "-V1", script], cwd=base)
    if args.prepare:
        return []
    if name == "many20000":
        make_plain_input(files, base)
        others = [("plain", [plain, "Z:" + os.path.join(base, "plain.txt").replace("/", "\\"),
                             "Z:" + os.path.join(base, "plain.bin").replace("/", "\\"),
                             wine.temp + "\\tmp_vel"], tmp_vel)]
    else:
        others = [("nsis", [nsis, "/S", "/D=" + wine.temp + "\\nsis_out"], nsis_out),
                  ("nsis-page", [page, "/D=" + wine.temp + "\\nsis_out"], nsis_out)]
    programs = [("velexe", [ours, "auto=1"], tmp_vel)] + others
    if before:
        programs.append(("before", [before, "auto=1"], tmp_vel))
    # The first runs of a Wine session start its desktop and once lost their
    # windows to it: one untimed run of each program opens the session.
    if not wine.warm:
        for program, cmd, out in programs:
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out, exist_ok=True)
            wine.measure(cmd)
            shutil.rmtree(out, ignore_errors=True)
        wine.warm = True
    times = {p[0]: [] for p in programs}
    cpus = {p[0]: [] for p in programs}
    peaks = {p[0]: [] for p in programs}
    for r in range(args.repeat):
        for program, cmd, out in programs:
            shutil.rmtree(out, ignore_errors=True)
            if program == "plain":
                os.makedirs(out)
            seconds, cpu, peak, code = wine.measure(cmd)
            wrong = check(files, out)
            log("%s %s run %d: %.3f s (processor %.3f s), RssAnon %.1f MiB, exit %s%s" % (
                name, program, r + 1, seconds, cpu, peak / 1024, code,
                "" if not wrong else ", WRONG: %d files, first %s" % (len(wrong), wrong[0])))
            if wrong or code != 0:
                sys.exit("%s %s: the run did not write the files (or failed)" % (name, program))
            times[program].append(seconds)
            cpus[program].append(cpu)
            peaks[program].append(peak)
            shutil.rmtree(out, ignore_errors=True)
    other = others[0][0]
    name += "/pe32" if args.pe32 else ""
    lines = [median_line(name, program, times[program], cpus[program], peaks[program],
                         *((times[other], cpus[other]) if program != other else ()))
             for program in [other] + [p[0] for p in programs if p[0] != other]]
    # The launcher also against the NSIS installer that shows its page.
    if "nsis-page" in times:
        lines.append(median_line(name + "/page", "velexe", times["velexe"], cpus["velexe"], peaks["velexe"],
                                 times["nsis-page"], cpus["nsis-page"]))
    return lines


def make_plain_input(files, base):
    """The plain writer's list and bytes: the same files, in the same order."""
    with open(os.path.join(base, "plain.txt"), "w") as listing, open(os.path.join(base, "plain.bin"), "wb") as blob:
        for name in sorted(os.listdir(files)):
            path = os.path.join(files, name)
            data = open(path, "rb").read()
            # Seconds since 1970 to 100 ns units since 1601.
            ft = (int(os.path.getmtime(path)) + 11644473600) * 10000000
            listing.write("%s %d %d %d\n" % (name, len(data), ft & 0xFFFFFFFF, ft >> 32))
            blob.write(data)


if __name__ == "__main__":
    main()
