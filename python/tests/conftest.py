"""Shared fixtures: the programs the build made, small generated images, and
the photograph that Debian's scikit-image ships."""

import _thread
import os
import pathlib
import signal
import subprocess
import sys
import threading

import numpy as np
import pytest

PHOTO = pathlib.Path("/usr/lib/python3/dist-packages/skimage/data/grass.png")


def _program(variable):
    path = os.environ.get(variable)
    if not path or not os.path.exists(path):
        pytest.skip(f"{variable} does not name a built program (run the suite through ctest)")
    return path


@pytest.fixture(scope="session")
def analyse_tool():
    """strialis-analyse of the build under test."""
    return _program("STRIALIS_ANALYSE")


@pytest.fixture(scope="session")
def source_dir():
    path = os.environ.get("STRIALIS_SOURCE_DIR")
    if not path:
        return pathlib.Path(__file__).resolve().parents[2]
    return pathlib.Path(path)


@pytest.fixture(scope="session")
def sample_bmp(tmp_path_factory):
    """The demo's sample image (512 x 512 fibres and stripes, 24-bit BMP)."""
    tool = _program("STRIALIS_MAKE_SAMPLE")
    path = tmp_path_factory.mktemp("sample") / "sample.bmp"
    subprocess.run([tool, str(path)], check=True, capture_output=True)
    return path


def read_bmp_grey(path):
    """Grey levels of an uncompressed 24-bit BMP: the integer mean of the three
    samples, as the toolkit reads colour images."""
    data = pathlib.Path(path).read_bytes()
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    assert int.from_bytes(data[28:30], "little") == 24
    stride = (width * 3 + 3) // 4 * 4
    rows = np.frombuffer(data, np.uint8, count=stride * abs(height), offset=offset)
    pixels = rows.reshape(abs(height), stride)[:, : width * 3].reshape(abs(height), width, 3)
    if height > 0:  # bottom-up rows
        pixels = pixels[::-1]
    return (pixels.astype(np.uint16).sum(axis=2) // 3).astype(np.uint8)


def stripes(shape, angle_deg, period=9.0, noise=0, seed=0):
    """uint8 stripes whose structure runs at angle_deg, counter-clockwise from
    the horizontal with up positive (the maps' convention)."""
    h, w = shape
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    a = np.deg2rad(angle_deg)
    # Distance across the stripes: along the normal of the direction (cos a, -sin a)
    # in image axes, where y runs down.
    across = x * np.sin(a) + y * np.cos(a)
    img = 127.5 + 100 * np.sin(2 * np.pi * across / period)
    if noise:
        img += np.random.default_rng(seed).normal(0, noise, shape)
    return np.clip(np.rint(img), 0, 255).astype(np.uint8)


def same_bits(a, b):
    """Arrays equal to the bit, NaN payloads and signed zeros included."""
    a = np.ascontiguousarray(a)
    b = np.ascontiguousarray(b)
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


class Stop(Exception):
    """What the interrupt tests' signal handler raises."""


def interrupt_inside(compiled, run, nested):
    """Raises SIGINT while the compiled function ``compiled`` runs inside
    ``run()``, and returns what the handler saw: a list of (whether the
    compiled call was under way, the name of the frame the handler ran in),
    and the result of ``nested()``, which the handler calls on the
    interrupted thread before it raises Stop.

    The interrupt is made to arrive while the engine runs: a helper thread
    waits for the GIL, which this thread gives up only inside the compiled
    call (the switch interval is made too long to take it away earlier). A
    handler run by the engine's poll sees the frame that made the call; one
    run only once the call has returned would see the profile hook's frame,
    which Python enters first for the c_return event."""
    state = {"inside": False, "handled": [], "nested": None}

    def profile(frame, event, arg):
        if arg is compiled and event in ("c_call", "c_return", "c_exception"):
            state["inside"] = event == "c_call"

    def handler(signum, frame):
        state["handled"].append((state["inside"], frame.f_code.co_name))
        state["nested"] = nested()
        raise Stop

    go = threading.Lock()
    go.acquire()

    def helper():
        with go:
            _thread.interrupt_main()

    old_handler = signal.signal(signal.SIGINT, handler)
    old_interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    t = threading.Thread(target=helper)
    try:
        t.start()
        sys.setprofile(profile)
        go.release()
        with pytest.raises(Stop):
            run()
    finally:
        sys.setprofile(None)
        sys.setswitchinterval(old_interval)
        signal.signal(signal.SIGINT, old_handler)
        t.join()
    return state["handled"], state["nested"]
