"""examples/orientation_rose.py, run as a user runs it on a folder."""

import re
import subprocess
import sys

import numpy as np
import pytest

from conftest import stripes

Image = pytest.importorskip("PIL.Image")
pytest.importorskip("matplotlib")


def run_example(source_dir, *args):
    script = source_dir / "examples" / "orientation_rose.py"
    return subprocess.run([sys.executable, str(script), *map(str, args)], capture_output=True,
                          text=True, timeout=300)


def test_rose_of_a_folder(source_dir, tmp_path):
    images = tmp_path / "images"
    images.mkdir()
    Image.fromarray(stripes((128, 160), 30, noise=10)).save(images / "a.png")
    grey = stripes((96, 96), 120, noise=10, seed=1)
    Image.fromarray(np.dstack([grey] * 3)).save(images / "b.tif")  # colour file, grey content
    (images / "notes.txt").write_text("not an image")
    rose = tmp_path / "rose.png"
    run = run_example(source_dir, images, "-o", rose, "-w", "12")
    assert run.returncode == 0, run.stderr
    found = dict(re.findall(r"^(\S+): dominant direction ([\d.]+) deg", run.stdout, re.M))
    assert set(found) == {"a.png", "b.tif"}
    assert abs(float(found["a.png"]) - 30) < 2 and abs(float(found["b.tif"]) - 120) < 2
    with Image.open(rose) as im:
        assert im.format == "PNG" and im.size == (500, 500)
        pixels = np.asarray(im.convert("RGB"))
    # Bars were drawn: the plot is not blank.
    assert (np.abs(pixels.astype(int) - [31, 119, 180]).sum(axis=2) < 30).sum() > 100


def test_a_folder_without_images(source_dir, tmp_path):
    run = run_example(source_dir, tmp_path)
    assert run.returncode == 1 and "no image" in run.stderr
