#!/usr/bin/python3
"""strialis.orientation against scikit-image's structure tensor and eigen
route on one 4096 x 4096 image, in the same process: time (median of
repetitions) and peak memory. Run by hand, not by the tests:

    PYTHONPATH=build/python python3 bench/python_orientation_bench.py [--size 4096] [--repeat 5]

Both sides produce an orientation map and a coherency map. scikit-image
smooths with a Gaussian of sigma 3.65, about the spread of strialis' two box
passes of radius 4 (window 16). Each method runs in a fresh interpreter for
its memory figures: the peak resident size it adds to the loaded image, and
the peak of numpy's allocations (tracemalloc). "strialis-1" is strialis on
one core, as scikit-image's filters run.
"""

import argparse
import json
import statistics
import subprocess
import sys
import time

WORKER = r"""
import json, sys, time, tracemalloc
import numpy as np

method, size, repeat = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])


def status(key):
    # kB figures of /proc/self/status: VmRSS now, VmHWM the peak since reset.
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024


def reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


# Wavy fibres with noise, made a band of rows at a time to keep the set-up small.
rng = np.random.default_rng(1)
img = np.empty((size, size), np.uint8)
x = np.arange(size, dtype=np.float32)
for y0 in range(0, size, 256):
    y = np.arange(y0, min(size, y0 + 256), dtype=np.float32)[:, None]
    band = 128 + 60 * np.sin((x * 0.8 + y * 0.6 + 30 * np.sin(y / 300)) / 3)
    img[y0 : y0 + len(y)] = np.clip(band + rng.normal(0, 20, band.shape), 0, 255)

if method.startswith("strialis"):
    import strialis

    workers = 1 if method == "strialis-1" else 0

    def run(img):
        r = strialis.orientation(img, 16, outputs=("orientation", "coherency"), workers=workers)
        return r.orientation, r.coherency
else:
    from skimage.feature import structure_tensor, structure_tensor_eigenvalues

    def run(img):
        arr, arc, acc = structure_tensor(img, sigma=3.65, order="rc")
        l1, l2 = structure_tensor_eigenvalues(np.stack([arr, arc, acc]))
        # The direction along the structure, counter-clockwise with up positive.
        theta = np.mod(0.5 * np.arctan2(2 * arc, acc - arr) + np.pi / 2, np.pi)
        total = l1 + l2
        coherency = np.divide(l1 - l2, total, out=np.zeros_like(total), where=total > 0)
        return theta, coherency

run(img[:256, :256])  # loads every library, starts what starts once
reset_peak()
base = status("VmRSS")
times = []
for _ in range(repeat):
    t = time.perf_counter()
    out = run(img)
    times.append(time.perf_counter() - t)
    del out
tracemalloc.start()
out = run(img)
_, traced = tracemalloc.get_traced_memory()
tracemalloc.stop()
print(json.dumps({"times": times, "traced_peak": traced,
                  "rss_peak_over_start": status("VmHWM") - base}))
"""


def measure(method, size, repeat):
    run = subprocess.run([sys.executable, "-c", WORKER, method, str(size), str(repeat)],
                         capture_output=True, text=True, check=True)
    return json.loads(run.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", type=int, default=4096)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    methods = ("strialis", "strialis-1", "skimage")
    results = {m: measure(m, args.size, args.repeat) for m in methods}
    print(f"{args.size} x {args.size} uint8, orientation + coherency, "
          f"median of {args.repeat} runs")
    print(f"{'method':10} {'median s':>9} {'min s':>7} {'numpy peak MiB':>15} "
          f"{'RSS growth MiB':>15}")
    for m, r in results.items():
        print(f"{m:10} {statistics.median(r['times']):9.3f} {min(r['times']):7.3f} "
              f"{r['traced_peak'] / 2**20:15.0f} {r['rss_peak_over_start'] / 2**20:15.0f}")
    ratio = statistics.median(results["skimage"]["times"]) / \
        statistics.median(results["strialis"]["times"])
    print(f"strialis (every core) is {ratio:.1f} times as fast as scikit-image")
    ratio1 = statistics.median(results["skimage"]["times"]) / \
        statistics.median(results["strialis-1"]["times"])
    print(f"strialis on one core (strialis-1) is {ratio1:.1f} times as fast")
    return 0


if __name__ == "__main__":
    t = time.perf_counter()
    code = main()
    print(f"(bench took {time.perf_counter() - t:.0f} s)")
    sys.exit(code)
