#!/usr/bin/env python3
"""Whole-program timings of distpack beside compress -b12 and gzip -1 on the
same files, in one session. Usage: peers.py DISTPACK DATA_DIR [RUNS]
Prints, per tool and data set, the median CPU time (user + system of the
child) and wall-clock time of compressing and expanding, MB/s of CPU time
(uncompressed bytes / CPU time, 1 MB = 10^6 bytes) and compressed size /
original size; then distpack's speed relative to compress -b12, as ratios
of the medians (above 1: distpack is faster)."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

distpack, data_dir = sys.argv[1], sys.argv[2]
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 11


def timed(cmd, stdout_path=None):
    """Runs cmd; returns (CPU seconds of the child, wall seconds)."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    start = time.perf_counter()
    child = subprocess.Popen(cmd, stdout=out)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if stdout_path:
        out.close()
    if child.returncode != 0:
        sys.exit(f"{' '.join(cmd)}: exit status {child.returncode}")
    return usage.ru_utime + usage.ru_stime, wall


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
        comp_cpu = statistics.median(t[0] for t in times[name][0])
        comp_wall = statistics.median(t[1] for t in times[name][0])
        exp_cpu = statistics.median(t[0] for t in times[name][1])
        exp_wall = statistics.median(t[1] for t in times[name][1])
        rows.append((kind, name, comp_cpu, comp_wall, exp_cpu, exp_wall, size, os.path.getsize(packed) / size))

print(f"{size / 2**20:.0f} MiB per data set, median of {runs} runs; CPU = user + system time")
print(f"{'data':8} {'tool':14} {'comp CPU ms':>11} {'wall ms':>8} {'MB/s':>6}"
      f" {'exp CPU ms':>10} {'wall ms':>8} {'MB/s':>6} {'ratio':>6}")
for kind, name, cc, cw, ec, ew, size, ratio in rows:
    print(f"{kind:8} {name:14} {cc*1e3:11.1f} {cw*1e3:8.1f} {size/cc/1e6:6.1f}"
          f" {ec*1e3:10.1f} {ew*1e3:8.1f} {size/ec/1e6:6.1f} {ratio:6.3f}")
print("distpack speed vs compress -b12 (x above 1: distpack faster), CPU time (wall time):")
for kind in ("text", "binary", "mixed"):
    r = {name: row[2:6] for row in rows if row[0] == kind for name in [row[1]]}
    dp, lz = r["distpack"], r["compress -b12"]
    print(f"  {kind:7} compress x{lz[0]/dp[0]:.2f} ({lz[1]/dp[1]:.2f})   expand x{lz[2]/dp[2]:.2f} ({lz[3]/dp[3]:.2f})")
