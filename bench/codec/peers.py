#!/usr/bin/env python3
"""Whole-program timings of distpack beside compress -b12 and gzip -1 on the
same files, in one session. Usage: peers.py DISTPACK DATA_DIR [RUNS]
Prints median wall-clock time, MB/s (uncompressed bytes / time, 1 MB = 10^6
bytes) and compressed size / original size for each tool and data set."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

distpack, data_dir = sys.argv[1], sys.argv[2]
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 11


def timed(cmd, stdout_path=None):
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    start = time.perf_counter()
    subprocess.run(cmd, stdout=out, check=True)
    elapsed = time.perf_counter() - start
    if stdout_path:
        out.close()
    return elapsed


def run_once(make_cmd):
    cmd, target, cleanup = make_cmd()
    if cleanup and os.path.exists(cleanup):
        os.remove(cleanup)
    return timed(cmd, target)


tmp = tempfile.mkdtemp(prefix="codec-peers-")
rows = []
for kind in ("text", "binary", "mixed"):
    src = os.path.join(data_dir, kind + ".dat")
    size = os.path.getsize(src)
    z_dp, z_compress, z_gz = (os.path.join(tmp, kind + ext) for ext in (".dp", ".Z", ".gz"))
    tools = [
        ("distpack", lambda: ([distpack, "compress", src, z_dp], None, z_dp),
         lambda back: ([distpack, "expand", z_dp, back], None, back), z_dp),
        ("compress -b12", lambda: (["compress", "-b12", "-c", src], z_compress, None),
         lambda back: (["compress", "-d", "-c", z_compress], back, None), z_compress),
        ("gzip -1", lambda: (["gzip", "-1", "-c", src], z_gz, None),
         lambda back: (["gzip", "-d", "-c", z_gz], back, None), z_gz),
    ]
    # The tools take turns, run by run, so that a busy moment on a shared
    # machine weighs on all of them alike.
    times = {name: ([], []) for name, _, _, _ in tools}
    for _ in range(runs):
        for name, comp, exp, _ in tools:
            back = os.path.join(tmp, kind + ".back")
            times[name][0].append(run_once(comp))
            times[name][1].append(run_once(lambda: exp(back)))
    for name, comp, exp, packed in tools:
        back = os.path.join(tmp, kind + ".back")
        run_once(lambda: exp(back))
        with open(src, "rb") as a, open(back, "rb") as b:
            if a.read() != b.read():
                sys.exit(f"{name} {kind}: round trip differs")
        tc = statistics.median(times[name][0])
        te = statistics.median(times[name][1])
        rows.append((kind, name, tc, size / tc / 1e6, te, size / te / 1e6, os.path.getsize(packed) / size))

print(f"{'data':8} {'tool':14} {'comp ms':>8} {'comp MB/s':>10} {'exp ms':>8} {'exp MB/s':>9} {'ratio':>6}")
for kind, name, tc, cm, te, em, ratio in rows:
    print(f"{kind:8} {name:14} {tc*1e3:8.1f} {cm:10.1f} {te*1e3:8.1f} {em:9.1f} {ratio:6.3f}")
for kind in ("text", "binary", "mixed"):
    r = {name: (tc, te) for k, name, tc, _, te, _, _ in rows if k == kind}
    dp, lz = r["distpack"], r["compress -b12"]
    print(f"{kind}: distpack vs compress -b12 speed: compress x{lz[0]/dp[0]:.2f}, expand x{lz[1]/dp[1]:.2f}")
