#!/usr/bin/python3
"""Analyses every image of a folder with strialis and plots the rose of
directions: for each one-degree bin, the coherency-weighted share of pixels
whose structure runs that way, drawn at the angle and at its opposite.

    python3 examples/orientation_rose.py IMAGES_FOLDER [-o rose.png] [-w 16]

Prints one line per image (its dominant direction and order parameter) and
writes the rose of all images together as a PNG.
"""

import argparse
import pathlib
import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

import strialis  # noqa: E402

EXTENSIONS = {".bmp", ".png", ".jpg", ".jpeg", ".gif", ".tif", ".tiff"}


def grey_levels(path):
    """8-bit grey levels; colour pixels become the integer mean of their three
    samples, as strialis-analyse reads them."""
    with Image.open(path) as im:
        if im.mode in ("L", "I;16", "I;16B", "F"):
            return np.asarray(im)
        rgb = np.asarray(im.convert("RGB"), dtype=np.uint16)
    return (rgb.sum(axis=2) // 3).astype(np.uint8)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("-o", "--output", type=pathlib.Path, default=pathlib.Path("rose.png"))
    parser.add_argument("-w", "--window", type=int, default=16)
    args = parser.parse_args(argv)

    images = sorted(p for p in args.folder.iterdir() if p.suffix.lower() in EXTENSIONS)
    if not images:
        print(f"no image in {args.folder}", file=sys.stderr)
        return 1
    edges = np.linspace(0, np.pi, 181)
    weights = np.zeros(180)
    for path in images:
        maps = strialis.orientation(grey_levels(path), args.window,
                                    outputs=("orientation", "coherency"))
        s = strialis.summary(maps)
        direction = "none" if s.dominant_direction_deg is None else \
            f"{s.dominant_direction_deg:.1f} deg"
        print(f"{path.name}: dominant direction {direction}, order {s.order_parameter:.3f}")
        # 180 degrees is the same direction as 0.
        angles = np.where(maps.orientation >= np.pi, 0.0, maps.orientation)
        weights += np.histogram(angles, bins=edges, weights=maps.coherency)[0]

    share = weights / weights.sum() if weights.sum() > 0 else weights
    fig = plt.figure(figsize=(5, 5))
    ax = fig.add_subplot(projection="polar")
    width = np.pi / 180
    for offset in (0, np.pi):  # axial data: each direction both ways
        ax.bar(edges[:-1] + offset, share, width=width, align="edge", color="tab:blue")
    ax.set_yticklabels([])
    ax.set_title(f"Directions in {len(images)} image(s), window {args.window}")
    fig.savefig(args.output, dpi=100)
    print(f"rose written to {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
