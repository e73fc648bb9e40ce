"""What orientation costs in memory: its outputs and the engine's working
memory, no copy of the image, no second copy of a map. Each case runs in a
fresh interpreter so that its peak resident size starts from a known floor."""

import json
import subprocess
import sys

import pytest

SCRIPT = r"""
import json, resource, sys, tracemalloc
import numpy as np
import strialis

layout, outputs = sys.argv[1], sys.argv[2].split(",")
if layout == "contiguous":
    img = np.zeros((4096, 4096), np.uint8)
else:  # every other row of a larger array: read in place all the same
    img = np.zeros((8192, 4096), np.uint8)[::2]
img[:, ::5] = 200
strialis.orientation(img[:64, :64], outputs=outputs, workers=2)  # load everything once
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
tracemalloc.start()
r = strialis.orientation(img, outputs=outputs, workers=2)
_, peak = tracemalloc.get_traced_memory()
tracemalloc.stop()
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
print(json.dumps({"outputs": sum(m.nbytes for m in r.values()), "traced_peak": peak,
                  "rss_growth": after - before}))
"""

# The engine's working memory for a 4096-wide image on two workers is about
# 2.2 MiB (rows of sums per worker); a copy of the 16 MiB image would not fit.
ENGINE_AND_SLACK = 8 << 20


@pytest.mark.parametrize(
    "layout, outputs",
    [("contiguous", "orientation,confidence,coherency,vx,vy"),
     ("rows apart", "orientation,confidence,coherency,vx,vy"),
     ("contiguous", "vy")],
)
def test_a_4096_square_image_costs_its_outputs_and_the_engine(layout, outputs):
    run = subprocess.run([sys.executable, "-c", SCRIPT, layout, outputs], capture_output=True,
                         text=True, check=True)
    m = json.loads(run.stdout)
    assert m["outputs"] == 4096 * 4096 * 8 * len(outputs.split(","))
    # numpy's allocations are traced: the outputs and nothing of their size more.
    assert m["outputs"] <= m["traced_peak"] <= m["outputs"] + (64 << 10)
    assert m["rss_growth"] <= m["outputs"] + ENGINE_AND_SLACK
