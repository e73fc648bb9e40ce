#!/usr/bin/python3
"""strialis-analyse --volume against the usual Python route for a 3D
orientation field, scikit-image's structure_tensor followed by
numpy.linalg.eigh, on the same synthetic 8-bit volume, in the same run: wall
time, Mvoxel/s and peak resident size, each run in a fresh process. Run by
hand, not by the tests:

    python3 bench/volume_peer_bench.py [--size 256] [--repeat 3] [--tool build/strialis-analyse]

strialis writes every output (seven float stacks, the .vti, the preview, the
histogram and the summary); the peer only computes the eigenvectors in memory
and writes nothing. scikit-image smooths with a Gaussian of sigma 3.65, about
the spread of a box of radius 4 (window 16). The peer holds the whole volume,
its six smoothed products and the 3 x 3 matrices of every voxel in float64:
at 512³ that is about 30 GB, so the default size is 256³.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PEER = r"""
import json, resource, sys, time
import numpy as np
from skimage.feature import structure_tensor

path, size = sys.argv[1], int(sys.argv[2])
vol = np.fromfile(path, np.uint8).reshape(size, size, size)
t0 = time.perf_counter()
a = structure_tensor(vol.astype(np.float64), sigma=3.65, order="rc")
# order "rc": Azz, Azy, Azx, Ayy, Ayx, Axx for [z, y, x].
m = np.empty(vol.shape + (3, 3))
idx = [(0, 0), (0, 1), (0, 2), (1, 1), (1, 2), (2, 2)]
for comp, (i, j) in zip(a, idx):
    m[..., i, j] = comp
    m[..., j, i] = comp
del a
w, v = np.linalg.eigh(m)
fibre = v[..., :, 0]  # the eigenvector of the smallest eigenvalue
seconds = time.perf_counter() - t0
rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
print(json.dumps({"seconds": seconds, "peak_rss": rss}))
"""


MAKE = r"""
import os, sys
import numpy as np

folder, size = sys.argv[1], int(sys.argv[2])
rng = np.random.default_rng(1)
d = np.array([0.48, 0.36, 0.8])
d /= np.linalg.norm(d)
u = np.array([d[1], -d[0], 0.0])
u /= np.linalg.norm(u)
w = np.cross(d, u)
y, x = np.meshgrid(np.arange(size, dtype=np.float32), np.arange(size, dtype=np.float32),
                   indexing="ij")
path = os.path.join(folder, f"fibres-{size}-{size}-{size}.raw")
with open(path, "wb") as f:
    # Parallel fibres along d, a slice at a time: grey levels vary across them, not along.
    for z in range(size):
        a = x * u[0] + y * u[1] + z * u[2]
        b = x * w[0] + y * w[1] + z * w[2]
        s = 128 + 50 * np.sin(a / 2.5) * np.sin(b / 2.5) + rng.normal(0, 15, a.shape)
        f.write(np.clip(s, 0, 255).astype(np.uint8).tobytes())
print(path)
"""


def make_volume(folder, size):
    # In a child process: a forked child's peak resident size counts what its
    # parent held when it forked, so the parent stays small.
    run = subprocess.run([sys.executable, "-c", MAKE, folder, str(size)], check=True,
                         capture_output=True, text=True)
    return run.stdout.strip()


def timed(cmd):
    """Wall seconds and peak resident bytes of one child process."""
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - t0
    out = proc.stdout.read().decode()
    err = proc.stderr.read().decode()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{cmd[0]} failed: {err.strip()}")
    return seconds, usage.ru_maxrss * 1024, out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--size", type=int, default=256)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--tool", default="build/strialis-analyse")
    ap.add_argument("--no-peer", action="store_true")
    args = ap.parse_args()
    voxels = args.size**3
    with tempfile.TemporaryDirectory() as folder:
        path = make_volume(folder, args.size)
        rows = []
        for jobs in (1, 2):
            times, peak = [], 0
            for k in range(args.repeat):
                out = os.path.join(folder, f"out-{jobs}-{k}")
                s, rss, _ = timed([args.tool, "--volume", "-q", "-w", "16", "-j", str(jobs),
                                   "--outputs=vectors,orientation,coherency,energy,vtk,preview,histogram",
                                   "-o", out, path])
                times.append(s)
                peak = max(peak, rss)
                shutil.rmtree(out)  # 512³ with every output is 7 GB
            rows.append((f"strialis-analyse -j {jobs}", statistics.median(times), peak))
        if not args.no_peer:
            times, peak = [], 0
            for _ in range(args.repeat):
                s, rss, out = timed([sys.executable, "-c", PEER, path, str(args.size)])
                r = json.loads(out)
                times.append(r["seconds"])
                peak = max(peak, r["peak_rss"])
            rows.append(("skimage + numpy eigh", statistics.median(times), peak))
    print(f"{args.size}³ 8-bit volume, window 16, median of {args.repeat}")
    print(f"{'method':28} {'seconds':>8} {'Mvoxel/s':>9} {'peak RSS MiB':>13}")
    for name, s, rss in rows:
        print(f"{name:28} {s:8.2f} {voxels / s / 1e6:9.2f} {rss / 2**20:13.0f}")


if __name__ == "__main__":
    main()
