#!/usr/bin/python3
"""How close strialis' orientation field comes to the true directions of
synthetic fibres, beside scikit-image's structure tensor on the same data.

Run by hand, not by the tests, from the source folder after a build:

    PYTHONPATH=build/python python3 bench/accuracy_bench.py --quick     # a smoke run, seconds
    PYTHONPATH=build/python python3 bench/accuracy_bench.py --plot accuracy.png
    PYTHONPATH=build/python python3 bench/accuracy_bench.py --phantoms fibres,helix \\
        --noise3d 0,12,24,36 --windows3d 16,24 --ours-option gradient_sigma=1,1.5

The phantoms (bench/phantoms.py) are 2D bars crossing at many angles
(`lines`, 512 x 512 by default) and 3D cylinders (`fibres`, 96^3, 16 of them),
crossing pairs of cylinders (`crossing`) and a double helix (`helix`), grey 60
with fibres of 200, partial-volume edges and Gaussian noise, seeded. Each is
made at every noise level asked for. The error is the angle between a
method's direction and the truth (0-90 degrees, axial) over the pixels or
voxels where the truth is trusted (more than 1.5 inside one fibre, clear of
every other); the tables give its median, mean and 90th percentile and the
wall time of the method alone, one thread (strialis with workers=1, numpy and
BLAS limited to one thread).

Methods: strialis.orientation at each window (--windows2d, --windows3d; in 2D
the direction comes from the `orientation` map, in 3D from vx, vy, vz in fibre
mode), and scikit-image's structure_tensor (Gaussian of sigma rho over the
products of its derivatives, Sobel filters in Debian 12's 0.19; --rhos2d,
--rhos3d) followed by numpy.linalg.eigh, the direction being the eigenvector
of the smallest eigenvalue; the run starts by printing the versions.
scikit-image pads with `nearest` (--skimage-mode): its default, zeros, makes a
strong false edge on every face that the fibres cross. Every table marks each
method's best setting (lowest median) and ends with those best rows, noting a
best setting at the end of its sweep (widen the sweep then); a last table
gathers the best rows of every phantom and noise level, and --plot draws them
against the noise (matplotlib, Agg). --json keeps every row.

The defaults (two noise levels a phantom) take about two minutes on one core;
`--noise2d 0,25,50 --noise3d 0,12,24` adds the noiseless floor of each method.

--ours-option NAME=V1,V2 passes a keyword to strialis.orientation, each value
in turn (repeat it for several keywords: every combination is run). A value
`default` leaves the keyword out, so `--ours-option gradient_sigma=default,1`
compares the engine without and with it. Each combination is a method of its
own in the tables, swept over the windows; combinations the module refuses
(TypeError, or ValueError naming the option) are listed as skipped, so the
same command works before and after the engine learns an option.

Before any table, a single noiseless bar at 0, 30, 45, 120 and 135 degrees
and a single noiseless cylinder are measured with every method at one
setting: a method whose directions are read the wrong way round (the maps' up
positive angles against numpy's rows going down, or x and z swapped) errs by
30 degrees or more there, and the run stops. --bias prints, in addition, the
signed error of that bar against its angle, a systematic bias that noise
would hide.

The scikit-image side holds the six smoothed products and the 3 x 3 matrix of
every voxel in float64, about 220 bytes a voxel: 96^3 takes 200 MB, 192^3 1.6 GB.
"""

import argparse
import itertools
import json
import math
import os
import sys
import time

# One thread for numpy's BLAS and for anything OpenMP: the times compare one
# core against one core. Set before numpy is first imported.
for _var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_var, "1")

import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import phantoms  # noqa: E402


# --- Methods -------------------------------------------------------------------------
#
# A method is a list of settings; a setting runs on an image and returns the
# direction field as (..., ndim) in (x, y[, z]) order, the phantoms' order.


class Skipped(Exception):
    """A setting the library under test does not take."""


class Setting:
    def __init__(self, method, label, run, key):
        self.method = method  # the label of the method (with its fixed options)
        self.label = label  # the swept setting, "w 16" or "rho 2"
        self.run = run  # image -> (directions, seconds)
        self.key = key  # sort key within the method


def _parse_value(text):
    for kind in (int, float):
        try:
            return kind(text)
        except ValueError:
            pass
    return {"true": True, "false": False}.get(text.lower(), text)


def parse_options(options):
    """--ours-option NAME=V1,V2 ... into a list of keyword dicts, one per
    combination of values; `default` leaves the keyword out."""
    axes = []
    for option in options:
        name, sep, values = option.partition("=")
        if not sep or not name or not values:
            raise SystemExit(f"--ours-option {option!r}: expected NAME=V1,V2")
        axes.append([(name, None if v == "default" else _parse_value(v))
                     for v in values.split(",")])
    combos = []
    for combo in itertools.product(*axes):
        combos.append({k: v for k, v in combo if v is not None})
    return combos or [{}]


def _options_label(options):
    return " ".join(f"{k}={v}" for k, v in options.items())


def strialis_settings(ndim, windows, option_sets):
    import strialis

    outputs = ("orientation",) if ndim == 2 else ("vx", "vy", "vz")

    refused = {}  # options label -> why, so that a refused combination is tried once

    def make(window, options):
        key = _options_label(options)

        def run(image):
            if key in refused:
                raise Skipped(refused[key])
            t = time.perf_counter()
            try:
                maps = strialis.orientation(image, window, outputs=outputs, workers=1, **options)
            except (TypeError, ValueError) as e:
                # An option under trial that the module does not know, or a
                # value of it that it refuses, is a skip; a refusal of the
                # plain call is a fault worth stopping for.
                if not options or (isinstance(e, ValueError)
                                   and not any(k in str(e) for k in options)):
                    raise
                refused[key] = str(e).splitlines()[0] if str(e) else type(e).__name__
                raise Skipped(refused[key]) from e
            seconds = time.perf_counter() - t
            if ndim == 2:
                # theta' counts up positive; the image's y runs down the rows.
                theta = maps["orientation"]
                return np.stack([np.cos(theta), -np.sin(theta)], axis=-1), seconds
            return np.stack([maps["vx"], maps["vy"], maps["vz"]], axis=-1), seconds
        return run

    out = []
    for options in option_sets:
        label = "strialis" + (" " + _options_label(options) if options else "")
        for w in windows:
            out.append(Setting(label, f"w {w}", make(w, options), w))
    return out


def skimage_settings(ndim, rhos, mode):
    from skimage.feature import structure_tensor

    def make(rho):
        def run(image):
            t = time.perf_counter()
            parts = structure_tensor(image.astype(np.float64), sigma=rho, mode=mode, order="rc")
            # order "rc": the upper triangle row by row in array-axis order,
            # [z, y, x] for volumes, [y, x] for images.
            n = image.ndim
            m = np.empty(image.shape + (n, n))
            for comp, (i, j) in zip(parts, itertools.combinations_with_replacement(range(n), 2)):
                m[..., i, j] = comp
                m[..., j, i] = comp
            del parts
            _, vectors = np.linalg.eigh(m)
            smallest = vectors[..., :, 0]
            seconds = time.perf_counter() - t
            return smallest[..., ::-1], seconds  # array-axis order to (x, y[, z])
        return run

    return [Setting("scikit-image", f"rho {rho:g}", make(rho), rho) for rho in rhos]


def settings_for(ndim, args):
    out = []
    if "strialis" in args.methods:
        windows = args.windows2d if ndim == 2 else args.windows3d
        out += strialis_settings(ndim, windows, parse_options(args.ours_option))
    if "skimage" in args.methods:
        out += skimage_settings(ndim, args.rhos2d if ndim == 2 else args.rhos3d, args.skimage_mode)
    return out


# --- Measuring -------------------------------------------------------------------------


def measure(phantom, settings, border, repeat=1):
    """One row per setting: the error statistics and the best of `repeat`
    wall times, or the reason it was skipped."""
    rows = []
    for s in settings:
        row = {"phantom": phantom.name, "noise": phantom.noise, "method": s.method,
               "setting": s.label, "key": s.key}
        try:
            seconds = math.inf
            for _ in range(repeat):
                vectors, t = s.run(phantom.image)
                seconds = min(seconds, t)
        except Skipped as e:
            row["skipped"] = str(e).splitlines()[0] if str(e) else "refused"
            rows.append(row)
            continue
        row.update(phantoms.error_stats(vectors, phantom, border))
        row["seconds"] = seconds
        del vectors
        rows.append(row)
    return rows


def best_rows(rows):
    """The row of lowest median per method, in the order methods came."""
    best = {}
    for r in rows:
        if "skipped" in r or not math.isfinite(r["median"]):
            continue
        b = best.get(r["method"])
        if b is None or r["median"] < b["median"]:
            best[r["method"]] = r
    return list(best.values())


def _header(width):
    return (f"{'method':{width}} {'setting':>8} {'median':>7} {'mean':>7} {'p90':>7} "
            f"{'seconds':>8}")


def format_row(r, width, mark=""):
    return (f"{r['method']:{width}} {r['setting']:>8} {r['median']:7.2f} {r['mean']:7.2f} "
            f"{r['p90']:7.2f} {r['seconds']:8.3f}{mark}")


def _sweep_end(best, rows):
    """A note when a method's best setting is the first or last of its sweep:
    the true best may lie beyond it."""
    keys = [r["key"] for r in rows if r["method"] == best["method"] and "skipped" not in r]
    if len(keys) > 2 and best["key"] in (min(keys), max(keys)):
        return "  (end of the sweep)"
    return ""


def _width(rows):
    return max([len("method")] + [len(r["method"]) for r in rows])


def print_table(title, rows, full=True):
    print(f"\n== {title} ==")
    print("angle error in degrees over the trusted pixels; * the method's lowest median")
    measured = [r for r in rows if "skipped" not in r]
    width = _width(measured)
    print(_header(width))
    best = best_rows(rows)
    if full:
        for r in measured:
            print(format_row(r, width, " *" if any(r is b for b in best) else ""))
        print("best per method:")
    for r in best:
        print(format_row(r, width) + _sweep_end(r, rows))
    # A refused combination once, not once per setting.
    skipped = {}
    for r in rows:
        if "skipped" in r:
            skipped.setdefault(r["method"], r["skipped"])
    for method, why in skipped.items():
        print(f"skipped {method}: {why}")
    sys.stdout.flush()


# --- The convention check ----------------------------------------------------------------

CHECK_ANGLES = (0, 30, 45, 120, 135)
CHECK_LIMIT = 8.0  # degrees: a misread convention errs by 30 or more


def check_conventions(args):
    """Each method on a single noiseless bar at several angles and a single
    cylinder, at a middle setting: a method whose error is not small there
    reads its directions the wrong way round, and nothing after it counts."""
    failures = []
    print("Conventions: median error on one noiseless bar (2D) and cylinder (3D), degrees")
    for ndim in (2, 3):
        cases = ([phantoms.line(angle=a, width=8) for a in CHECK_ANGLES] if ndim == 2 else
                 [phantoms.fibre(polar=30, azimuth=20), phantoms.fibre(polar=40, azimuth=-35)])
        labels = ([f"bar {a}" for a in CHECK_ANGLES] if ndim == 2 else
                  ["cyl 30/20", "cyl 40/-35"])
        by_method = {}
        for s in settings_for(ndim, _baseline(args)):
            by_method.setdefault(s.method, []).append(s)
        for method, group in by_method.items():
            s = group[len(group) // 2]
            errors = []
            for ph in cases:
                vectors, _ = s.run(ph.image)
                errors.append(phantoms.error_stats(vectors, ph)["median"])
            line = "  ".join(f"{lab} {e:5.2f}" for lab, e in zip(labels, errors))
            print(f"  {ndim}D {method:14} {s.label:>8}: {line}")
            if max(errors) > CHECK_LIMIT:
                failures.append(f"{ndim}D {method} {s.label}")
    if failures:
        sys.exit("directions read the wrong way round (error above "
                 f"{CHECK_LIMIT} degrees on a noiseless phantom): " + ", ".join(failures))


def _baseline(args):
    """The arguments without the extra options: the check is of the
    conventions, which options do not change."""
    ns = argparse.Namespace(**vars(args))
    ns.ours_option = []
    return ns


def print_bias(args):
    """The signed error of each method's angle on one noiseless bar against
    the bar's angle, at each method's middle setting."""
    angles = np.arange(0, 181, 7.5)
    print("\nBias on one noiseless bar of width 8: median of (method's angle - true angle), "
          "degrees, counter-clockwise positive")
    by_method = {}
    for s in settings_for(2, args):
        by_method.setdefault(s.method, []).append(s)
    chosen = [g[len(g) // 2] for g in by_method.values()]
    print(f"{'angle':>6} " + " ".join(f"{s.method[:20] + ' ' + s.label:>28}" for s in chosen))
    for a in angles:
        ph = phantoms.line(angle=a, width=8)
        cells = []
        for s in chosen:
            try:
                vectors, _ = s.run(ph.image)
            except Skipped:
                cells.append(f"{'skipped':>28}")
                continue
            v = vectors[ph.trusted]
            est = np.degrees(np.arctan2(-v[:, 1], v[:, 0]))  # up positive
            diff = (est - a + 90) % 180 - 90
            cells.append(f"{np.median(diff):28.2f}")
        print(f"{a:6.1f} " + " ".join(cells))


# --- Phantoms --------------------------------------------------------------------------------


def make_phantom(kind, noise, args):
    if kind == "lines":
        n = args.size2d
        return phantoms.lines((n, n), count=args.lines, noise=noise, seed=args.seed)
    n = args.size3d
    shape = (n, n, n)
    if kind == "fibres":
        return phantoms.fibres(shape, count=args.fibres, noise=noise, seed=args.seed)
    if kind == "crossing":
        return phantoms.fibres(shape, count=args.fibres, noise=noise, seed=args.seed,
                               crossing=True)
    if kind == "helix":
        # The default double helix in 96^3, scaled with the volume.
        scale = n / 96
        return phantoms.helix(shape, helix_radius=14 * scale, radius=max(3.0, 6 * scale),
                              noise=noise, seed=args.seed)
    raise SystemExit(f"unknown phantom {kind!r}: lines, fibres, crossing or helix")


# --- Plot --------------------------------------------------------------------------------------


def plot(rows, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    names = []
    for r in rows:
        if r["phantom"] not in names:
            names.append(r["phantom"])
    fig, axes = plt.subplots(1, len(names), figsize=(4.2 * len(names), 3.8), squeeze=False)
    for ax, name in zip(axes[0], names):
        mine = [r for r in rows if r["phantom"] == name]
        noises = sorted({r["noise"] for r in mine})
        best = [b for n in noises for b in best_rows([r for r in mine if r["noise"] == n])]
        for method in dict.fromkeys(b["method"] for b in best):
            pts = sorted((b["noise"], b["median"], b["setting"]) for b in best
                         if b["method"] == method)
            xs, ys, labels = zip(*pts)
            ax.plot(xs, ys, marker="o", label=method)
            for x, y, lab in pts:
                ax.annotate(lab, (x, y), textcoords="offset points", xytext=(4, 4), fontsize=7)
        ax.set_title(name)
        ax.set_xlabel("noise sigma (grey levels)")
        ax.set_ylabel("median error at the best setting (deg)")
        ax.set_ylim(bottom=0)
        ax.grid(alpha=0.3)
        ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    print(f"\nfigure: {path}")


# --- Main ------------------------------------------------------------------------------------


def _versions(args):
    parts = [f"numpy {np.__version__}"]
    if "strialis" in args.methods:
        import strialis
        parts.insert(0, f"strialis {getattr(strialis, '__version__', '?')} "
                        f"({os.path.dirname(strialis.__file__)})")
    if "skimage" in args.methods:
        import skimage
        parts.append(f"scikit-image {skimage.__version__} (padding {args.skimage_mode})")
    return ", ".join(parts)


def _numbers(kind):
    def parse(text):
        try:
            return [kind(v) for v in text.split(",") if v]
        except ValueError:
            raise argparse.ArgumentTypeError(f"expected comma-separated numbers, got {text!r}")
    return parse


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--phantoms", default="lines,fibres,crossing,helix",
                    help="comma-separated among lines, fibres, crossing, helix")
    ap.add_argument("--methods", default="strialis,skimage")
    ap.add_argument("--size2d", type=int, default=512, help="side of the 2D image")
    ap.add_argument("--size3d", type=int, default=96, help="side of the 3D volume")
    ap.add_argument("--lines", type=int, default=12, help="bars in the 2D image")
    ap.add_argument("--fibres", type=int, default=16, help="cylinders in the 3D volume")
    ap.add_argument("--noise2d", type=_numbers(float), default=[25, 50])
    ap.add_argument("--noise3d", type=_numbers(float), default=[12, 24])
    ap.add_argument("--windows2d", type=_numbers(int), default=[4, 8, 12, 16, 20, 24, 32])
    ap.add_argument("--windows3d", type=_numbers(int), default=[8, 12, 16, 20, 24, 32, 40])
    ap.add_argument("--rhos2d", type=_numbers(float), default=[1, 1.5, 2, 3, 4, 5, 6])
    ap.add_argument("--rhos3d", type=_numbers(float), default=[1, 1.5, 2, 3, 4, 5])
    ap.add_argument("--ours-option", action="append", default=[], metavar="NAME=V1,V2",
                    help="a keyword for strialis.orientation and its values (repeatable)")
    ap.add_argument("--skimage-mode", default="nearest",
                    help="structure_tensor's padding (default nearest)")
    ap.add_argument("--border", type=int, default=0,
                    help="leave out this many pixels along every face from the error")
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--repeat", type=int, default=1, help="time each setting this many times, "
                    "keep the fastest")
    ap.add_argument("--quick", action="store_true",
                    help="small phantoms and few settings, for a smoke run")
    ap.add_argument("--brief", action="store_true", help="only the best rows of each table")
    ap.add_argument("--bias", action="store_true", help="also the signed 2D bias against angle")
    ap.add_argument("--plot", metavar="FILE.png")
    ap.add_argument("--json", metavar="FILE", help="every row, for later comparison")
    args = ap.parse_args(argv)
    args.methods = [m.strip() for m in args.methods.split(",") if m.strip()]
    for m in args.methods:
        if m not in ("strialis", "skimage"):
            ap.error(f"unknown method {m!r}: strialis or skimage")
    if args.quick:
        args.size2d = min(args.size2d, 192)
        args.size3d = min(args.size3d, 48)
        args.lines = min(args.lines, 6)
        args.fibres = min(args.fibres, 5)
        args.windows2d = [w for w in args.windows2d if w in (8, 16)] or args.windows2d[:2]
        args.windows3d = [w for w in args.windows3d if w in (12, 24)] or args.windows3d[:2]
        args.rhos2d = [r for r in args.rhos2d if r in (1.5, 3)] or args.rhos2d[:2]
        args.rhos3d = [r for r in args.rhos3d if r in (1.5, 3)] or args.rhos3d[:2]
    kinds = [k.strip() for k in args.phantoms.split(",") if k.strip()]

    started = time.perf_counter()
    print(_versions(args))
    check_conventions(args)
    if args.bias:
        print_bias(args)

    rows = []
    for kind in kinds:
        ndim = 2 if kind == "lines" else 3
        settings = settings_for(ndim, args)
        for noise in (args.noise2d if ndim == 2 else args.noise3d):
            ph = make_phantom(kind, noise, args)
            got = measure(ph, settings, args.border, args.repeat)
            print_table(ph.describe(), got, full=not args.brief)
            rows += got

    print("\n== Best setting of each method, every phantom and noise level ==")
    width = _width([r for r in rows if "skipped" not in r])
    print(f"{'phantom':20} {'noise':>5} " + _header(width))
    for name in dict.fromkeys(r["phantom"] for r in rows):
        for noise in dict.fromkeys(r["noise"] for r in rows if r["phantom"] == name):
            these = [r for r in rows if r["phantom"] == name and r["noise"] == noise]
            for b in best_rows(these):
                print(f"{name:20} {noise:5g} " + format_row(b, width) + _sweep_end(b, these))
    if args.plot:
        plot(rows, args.plot)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"arguments": {k: v for k, v in vars(args).items()}, "rows": rows}, f,
                      indent=1)
    print(f"\n(bench took {time.perf_counter() - started:.0f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
