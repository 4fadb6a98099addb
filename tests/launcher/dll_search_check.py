#!/usr/bin/env python3
"""dll_search_check.py RUNS TRACE LOADED: reads what dll_search_driver printed
(RUNS), the Wine trace of its programs (TRACE: +pid,+loaddll and the relay of
SetDefaultDllDirectories only) and the record of the planted DLLs (LOADED).

For each program: its first code is its first TLS callback (the C runtime's)
or, without one, its entry; the restriction is its call of
SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) that returned TRUE.
Between the two, no DLL may be loaded: every load there searched the
program's folder. Loads before the first code are the loader's, for the
imports; Windows takes those (Known DLLs, see tests/pe/check_imports.sh)
and their own imports from the system, Wine searches the program's folder
for them (its user32 imports version.dll): they are shown, not counted.
"""
import re
import sys

SEARCH_SYSTEM32 = "00000800"
EXPECTED_BOX = "Aucune information d'installation !"


def unescape(path):
    return path.replace("\\\\", "\\")


def analyse(lines, pid, exe_name):
    """Where the program's first code, its restriction and its loads are."""
    mine = [(i, line[len(pid) + 1:]) for i, line in enumerate(lines) if line.startswith(pid + ":")]
    loaded = re.compile(r'^[0-9a-f]+:trace:loaddll:build_module Loaded L"(.*)" at ([0-9A-Fa-f]+): (\w+)')
    result = {"exe": None, "base": None, "folder": None, "code": None, "restricted": None, "loads": [],
              "refused": None}
    call = re.compile(r"^[0-9a-f]+:Call \w+\.SetDefaultDllDirectories\((\w+)\)")
    ret = re.compile(r"^[0-9a-f]+:Ret  \w+\.SetDefaultDllDirectories\(\) retval=(\w+)")
    asked = None
    for i, text in mine:
        m = loaded.match(text)
        if m:
            path = unescape(m.group(1))
            if result["exe"] is None and path.lower().endswith("\\" + exe_name):
                result["exe"] = i
                result["base"] = m.group(2).upper()
                result["folder"] = path[: len(path) - len(exe_name)].lower()
            elif result["exe"] is not None:
                result["loads"].append((i, path))
            continue
        if result["exe"] is None:
            continue
        if result["code"] is None:
            tls = re.match(r"^[0-9a-f]+:Call TLS callback \(proc=[0-9A-Fa-f]+,module=([0-9A-Fa-f]+),", text)
            if (tls and tls.group(1).upper() == result["base"]) or re.match(
                r"^[0-9a-f]+:Starting (thread proc|process) ", text
            ):
                result["code"] = i
        if result["restricted"] is None:
            m = call.match(text)
            if m:
                asked = (i, m.group(1))
                continue
            m = ret.match(text)
            if m and asked:
                if asked[1] == SEARCH_SYSTEM32 and int(m.group(1), 16) != 0:
                    result["restricted"] = asked[0]
                else:
                    result["refused"] = "SetDefaultDllDirectories(%s) returned %s" % (asked[1], m.group(1))
                asked = None
    return result


def early_loads(r):
    """DLLs loaded between the first code and the restriction."""
    end = r["restricted"] if r["restricted"] is not None else float("inf")
    return [path for i, path in r["loads"] if r["code"] is not None and r["code"] < i < end]


def in_folder(r, path):
    return path.lower().startswith(r["folder"])


def missing(r):
    """What the trace lacks for the check to say anything."""
    if r["exe"] is None:
        return "its start is not in the trace"
    if r["code"] is None:
        return "its first code (TLS callback or entry) is not in the trace"
    if r["restricted"] is None:
        return r["refused"] or "no call of SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) in the trace"
    if r["restricted"] < r["code"]:
        return "the restriction comes before its first code"
    return None


def main(runs_path, trace_path, loaded_path):
    runs = {}
    errors = []
    for line in open(runs_path, encoding="latin-1").read().splitlines():
        key, _, value = line.partition(" ")
        if key == "error":
            errors.append(value)
        else:
            runs[key] = value
    failures = ["driver: " + e for e in errors]
    for key in ("imitation", "setup"):
        if key not in runs:
            failures.append("no %s run" % key)
    if "imitation" not in runs or "setup" not in runs:
        for f in failures:
            print("FAIL: " + f)
        return 1
    lines = open(trace_path, encoding="latin-1").read().splitlines()
    try:
        records = open(loaded_path, encoding="latin-1").read().splitlines()
    except OSError:
        records = []

    # Both programs ran one after the other and Wine may give the second the
    # first one's id: the setup's part of the trace starts with its own start.
    setup = analyse(lines, runs["setup"], "setup.exe")
    split = setup["exe"] if setup["exe"] is not None else len(lines)
    imitation = analyse(lines[:split], runs["imitation"], "imitation.exe")

    # The imitation loads uxtheme.dll by name before restricting the search:
    # the check must see it, from the program's folder, and the planted DLL
    # must have run there.
    why = missing(imitation)
    if why:
        failures.append("imitation: " + why)
    else:
        caught = [p for p in early_loads(imitation) if in_folder(imitation, p) and p.lower().endswith("\\uxtheme.dll")]
        if caught:
            print("imitation: caught loading %s before the restriction (trace line %d < %d)"
                  % (caught[0], imitation["code"] + 1, imitation["restricted"] + 1))
        else:
            failures.append("imitation: the planted uxtheme.dll is not seen loaded before the restriction, so the "
                            "check cannot show anything here (loads: %s)" % [p for _, p in imitation["loads"]])
        ran = [r for r in records if r.startswith(runs["imitation"] + " ") and r.lower().endswith("\\uxtheme.dll")]
        if not ran:
            failures.append("imitation: the planted uxtheme.dll did not record its load (%s)" % loaded_path)

    why = missing(setup)
    if why:
        failures.append("setup: " + why)
    else:
        early = early_loads(setup)
        for path in early:
            where = "from the setup's folder" if in_folder(setup, path) else "before the search was restricted"
            failures.append("setup: %s loaded %s" % (path, where))
        if not early:
            print("setup: nothing loaded between its first code (trace line %d) and the restriction (line %d)"
                  % (setup["code"] + 1, setup["restricted"] + 1))
        for i, path in setup["loads"]:
            if in_folder(setup, path) and i < setup["code"]:
                print("note: %s loaded by Wine's loader with the imports, before any code of the program" % path)
            elif in_folder(setup, path) and i > setup["restricted"]:
                print("note: %s loaded from the setup's folder after the restriction (Wine)" % path)
    if runs.get("box") != EXPECTED_BOX:
        failures.append("setup: its message box says %r, not %r" % (runs.get("box"), EXPECTED_BOX))

    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("dll_search: all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
