"""strialis.orientation and strialis.summary: the batch tool's bits, every
accepted layout of the input, the refusals, threads and Ctrl-C."""

import concurrent.futures
import csv
import math
import signal
import subprocess
import sys
import threading

import numpy as np
import pytest

import strialis
from strialis import _core
from conftest import PHOTO, interrupt_inside, read_bmp_grey, same_bits, stripes

TOOL_OUTPUTS = "orientation,confidence,coherency,vectors"
TOOL_FILES = {"orientation": "orientation", "confidence": "confidence",
              "coherency": "coherency", "vx": "vx", "vy": "vy"}


def run_tool(tool, image_path, out_dir, window, deviation):
    args = [tool, "-q", "-o", str(out_dir), "--maps=fda", f"--outputs={TOOL_OUTPUTS}",
            f"-w{window}", str(image_path)]
    if deviation:
        args.insert(1, "--deviation")
    subprocess.run(args, check=True, capture_output=True)
    base = image_path.stem
    maps = {name: strialis.read_fda(out_dir / f"{base}.{suffix}.fda")
            for name, suffix in TOOL_FILES.items()}
    with open(out_dir / "summary.csv", newline="") as f:
        row = next(csv.DictReader(f))
    return maps, row


def grey_of(which, sample_bmp):
    if which == "sample":
        return sample_bmp, read_bmp_grey(sample_bmp)
    skimage_io = pytest.importorskip("skimage.io")
    if not PHOTO.exists():
        pytest.skip("python3-skimage's grass.png is not installed")
    return PHOTO, skimage_io.imread(PHOTO)


@pytest.mark.parametrize(
    "which, window, deviation",
    [("sample", 16, False), ("sample", 5, True), ("sample", 64, False),
     ("photo", 16, False), ("photo", 32, True), ("photo", 3000, False)],
)
def test_maps_are_the_batch_tools_fda_maps(analyse_tool, sample_bmp, tmp_path, which, window,
                                           deviation):
    path, grey = grey_of(which, sample_bmp)
    tool_maps, row = run_tool(analyse_tool, path, tmp_path, window, deviation)
    ours = strialis.orientation(grey, window, outputs=strialis.MAPS, deviation=deviation)
    assert list(ours) == list(strialis.MAPS)
    for name in strialis.MAPS:
        assert same_bits(ours[name], tool_maps[name]), name
    # The file the module writes is the tool's file, byte for byte.
    written = tmp_path / "ours.fda"
    assert strialis.write_fda(written, ours["orientation"]) == 203
    tool_file = tmp_path / f"{path.stem}.orientation.fda"
    assert written.read_bytes() == tool_file.read_bytes()
    if not deviation:
        s = strialis.summary(ours)
        assert f"{s.dominant_direction_deg:.3f}" == row["dominant_direction_deg"]
        assert f"{s.order_parameter:.4f}" == row["order_parameter"]
        assert f"{s.mean_coherency:.4f}" == row["mean_coherency"]


@pytest.mark.parametrize("angle", [0, 30, 45, 90, 120, 160])
def test_stripes_read_at_their_angle(angle):
    img = stripes((96, 96), angle)
    r = strialis.orientation(img, 16, outputs=strialis.MAPS)
    inner = (slice(24, 72), slice(24, 72))
    theta = r.orientation[inner]
    # Axial angles: compare on the doubled circle.
    err = np.angle(np.exp(2j * (theta - math.radians(angle)))) / 2
    assert np.max(np.abs(err)) < math.radians(2)
    assert np.all(r.coherency[inner] > 0.9)
    assert np.all((theta > 0) & (theta <= math.pi))
    # The vector runs along the structure: x right, y down, vx >= 0.
    assert np.all(r.vx >= 0)
    np.testing.assert_allclose(np.hypot(r.vx, r.vy), 1, atol=1e-12)
    s = strialis.summary(r)
    assert abs(((s.dominant_direction_deg - angle + 90) % 180) - 90) < 2
    assert s.order_parameter > 0.95


def test_deviation_is_the_angle_from_the_vertical():
    img = stripes((64, 80), 30, noise=8)
    plain = strialis.orientation(img, 12, outputs=["orientation"])
    dev = strialis.orientation(img, 12, outputs=["orientation"], deviation=True)
    assert same_bits(dev.orientation, np.abs(plain.orientation - math.pi * 0.5))
    assert dev.deviation and not plain.deviation
    with pytest.raises(ValueError, match="deviation"):
        strialis.summary(strialis.orientation(img, outputs=("orientation", "coherency"),
                                              deviation=True))


def test_only_the_maps_asked_for_come_back():
    img = stripes((40, 50), 70, noise=5)
    full = strialis.orientation(img, 8, outputs=strialis.MAPS)
    for outputs in (["vy"], ("confidence", "vx"), "coherency", ("vy", "orientation", "vy")):
        r = strialis.orientation(img, 8, outputs=outputs)
        names = {outputs} if isinstance(outputs, str) else set(outputs)
        assert set(r) == names
        for name in names:
            assert same_bits(r[name], full[name])
            assert r[name].dtype == np.float64 and r[name].shape == img.shape
            assert r[name].flags.c_contiguous and r[name].flags.writeable
    assert set(strialis.orientation(img)) == set(strialis.DEFAULT_OUTPUTS)


def test_bits_do_not_depend_on_the_workers():
    img = stripes((301, 257), 115, noise=20, seed=3)
    ref = strialis.orientation(img, 20, outputs=strialis.MAPS, workers=1)
    for workers in (2, 3, 8, 0):
        r = strialis.orientation(img, 20, outputs=strialis.MAPS, workers=workers)
        for name in strialis.MAPS:
            assert same_bits(r[name], ref[name]), (workers, name)


def _layouts(img):
    """The same grey levels in every layout a caller may hand over."""
    big = np.zeros((img.shape[0] * 2 + 3, img.shape[1] * 3 + 1), img.dtype)
    big[1::2, 2::3][: img.shape[0], : img.shape[1]] = img
    readonly = img.copy()
    readonly.flags.writeable = False
    fortran = np.asfortranarray(img)
    flipped = np.ascontiguousarray(img[::-1])[::-1]
    rows_apart = np.zeros((img.shape[0], img.shape[1] + 13), img.dtype)[:, 5:-8]
    rows_apart[...] = img
    # Samples adjacent but off their type's alignment, one byte into a buffer.
    misaligned = np.frombuffer(bytearray(img.nbytes + 1), img.dtype, offset=1).reshape(img.shape)
    misaligned[...] = img
    return {
        "c-contiguous": img,
        "read-only": readonly,
        "rows apart": rows_apart,
        "every 2nd row, 3rd column": big[1::2, 2::3][: img.shape[0], : img.shape[1]],
        "fortran order": fortran,
        "rows reversed": flipped,
        "memoryview": memoryview(img),
        "read-only bytes": memoryview(img.tobytes()).cast(img.dtype.char, img.shape),
        "transposed twice": img.T.copy().T,
        "off its alignment": misaligned,
    }


def _image_of(dtype, seed=7):
    img = stripes((70, 90), 140, noise=15, seed=seed)
    if dtype == "uint16":
        return (img.astype(np.uint16) * 251 + np.arange(90, dtype=np.uint16) % 7)
    if dtype == "float32":
        return (img.astype(np.float32) / np.float32(255)) ** 2
    return img


@pytest.mark.parametrize("dtype", ["uint8", "uint16", "float32"])
@pytest.mark.parametrize("layout", list(_layouts(np.zeros((2, 2), np.uint8))))
def test_every_layout_gives_the_same_maps(dtype, layout):
    img = _image_of(dtype)
    ref = strialis.orientation(img, 12, outputs=strialis.MAPS)
    view = _layouts(img)[layout]
    before = np.array(view, copy=True)
    r = strialis.orientation(view, 12, outputs=strialis.MAPS)
    for name in strialis.MAPS:
        assert same_bits(r[name], ref[name]), name
    assert np.array_equal(np.asarray(view), before)  # the input is never written


def test_samples_in_the_other_byte_order_give_the_same_maps():
    for dtype in ("uint16", "float32"):
        img = _image_of(dtype)
        swapped = img.astype(img.dtype.newbyteorder(">"))
        a = strialis.orientation(img, 10, outputs=strialis.MAPS)
        b = strialis.orientation(swapped, 10, outputs=strialis.MAPS)
        for name in strialis.MAPS:
            assert same_bits(a[name], b[name]), (dtype, name)


def test_each_sample_type_at_its_depth():
    img = stripes((80, 96), 35, noise=20, seed=11)
    as_bytes = strialis.orientation(img, 14, outputs=strialis.MAPS)
    # Bytes given as 16-bit samples: the same integer arithmetic, the same bits.
    wide = strialis.orientation(img.astype(np.uint16), 14, outputs=strialis.MAPS)
    for name in strialis.MAPS:
        assert same_bits(wide[name], as_bytes[name]), name
    # 16-bit detail that bytes cannot hold: stripes of amplitude 40 on a
    # level of 30000 read at their angle, which a stretch to 8 bits would lose
    # to rounding.
    faint = (30000 + 40 * (stripes((80, 96), 35).astype(np.int32) - 128) // 128).astype(np.uint16)
    r = strialis.orientation(faint, 14)
    inner = (slice(20, 60), slice(20, 76))
    err = np.angle(np.exp(2j * (r.orientation[inner] - math.radians(35)))) / 2
    assert np.max(np.abs(err)) < math.radians(3)
    # Floats: no truncation, so data in 0 to 1 and the same data scaled to
    # 0 to 65535 give the same directions.
    unit = img.astype(np.float32) / np.float32(255)
    a = strialis.orientation(unit, 14, outputs=strialis.MAPS)
    b = strialis.orientation(unit * np.float32(65535), 14, outputs=strialis.MAPS)
    np.testing.assert_allclose(a.orientation, b.orientation, atol=1e-9)
    np.testing.assert_allclose(a.coherency, b.coherency, atol=1e-9)
    assert np.median(a.coherency) > 0.5


@pytest.mark.parametrize(
    "image, error, words",
    [
        (np.zeros((8, 8), np.int8), TypeError, "int8"),
        (np.zeros((8, 8), np.int32), TypeError, "int32"),
        (np.zeros((8, 8), np.float64), TypeError, "float64"),
        (np.zeros((8, 8), np.int16), TypeError, "int16"),
        (np.zeros((8, 8), np.float16), TypeError, "float16"),
        (np.full((8, 8), np.nan, np.float32), ValueError, "64 NaN or infinite"),
        (np.where(np.eye(8) > 0, np.inf, 1).astype(np.float32), ValueError, "8 NaN or infinite"),
        (np.where(np.eye(8) > 0, -np.inf, 1).astype(">f4"), ValueError, "NaN or infinite"),
        (np.zeros((8, 8), bool), TypeError, "bool"),
        (np.zeros((8, 8), np.complex64), TypeError, "complex64"),
        (np.zeros((8, 8), object), TypeError, "object"),
        ([[1, 2], [3, 4]], TypeError, "int64"),
        ([[1, 2], [3]], TypeError, "array"),
        ("an image", TypeError, "<U8"),
        (None, TypeError, "object"),
        (np.zeros(8, np.uint8), ValueError, "2 dimensions"),
        (np.zeros((2, 2, 2, 2), np.uint8), ValueError, "2 dimensions"),
        (np.uint8(3), ValueError, "2 dimensions"),
        (np.zeros((0, 8), np.uint8), ValueError, "empty"),
        (np.zeros((8, 0), np.uint8), ValueError, "empty"),
        (np.zeros((8, 8, 3), np.uint8), ValueError, "colour image"),
        (np.zeros((8, 8, 4), np.float32), ValueError, "colour image"),
    ],
    ids=lambda v: None if not isinstance(v, str) else v,
)
def test_bad_images_are_refused_with_a_named_reason(image, error, words):
    with pytest.raises(error, match=words):
        strialis.orientation(image)


@pytest.mark.parametrize(
    "kwargs, error, words",
    [
        ({"window": 1}, ValueError, "at least 2"),
        ({"window": -16}, ValueError, "at least 2"),
        ({"window": 16.0}, TypeError, "integer"),
        ({"window": True}, TypeError, "bool"),
        ({"window": "16"}, TypeError, "integer"),
        ({"window": 10**30}, None, None),  # limited to the image like the tool's
        ({"outputs": ()}, ValueError, "no map"),
        ({"outputs": ("angle",)}, ValueError, "unknown map 'angle'"),
        ({"outputs": "vectors"}, ValueError, "unknown map"),
        ({"outputs": (1, 2)}, TypeError, "map names"),
        ({"outputs": 5}, TypeError, "sequence"),
        ({"workers": -1}, ValueError, "workers"),
        ({"workers": 10**6}, ValueError, "workers"),
        ({"workers": 1.5}, TypeError, "integer"),
    ],
)
def test_bad_arguments_are_refused(kwargs, error, words):
    img = stripes((32, 32), 20)
    if error is None:
        r = strialis.orientation(img, **kwargs)
        assert same_bits(r.orientation, strialis.orientation(img, 16).orientation)
        return
    with pytest.raises(error, match=words):
        strialis.orientation(img, **kwargs)


def test_dask_arrays_are_pointed_to_the_dask_module():
    da = pytest.importorskip("dask.array")
    with pytest.raises(TypeError, match="strialis.dask"):
        strialis.orientation(da.zeros((32, 32), dtype=np.uint8, chunks=16))


def test_the_core_refuses_what_the_wrapper_would_not_pass():
    # The compiled function is reachable on its own; it must refuse, not crash.
    ok = np.zeros((8, 8), np.uint8)
    cases = [
        ((np.zeros((8, 8), np.int16), 16, 1, False, 0), TypeError),
        ((np.zeros((8, 8), ">u2"), 16, 1, False, 0), TypeError),  # not readable in place
        ((np.full((8, 8), np.nan, np.float32), 16, 1, False, 0), ValueError),
        ((np.zeros((8, 8), ">u1"), 16, 1, False, 0), None),  # one byte has no order
        ((np.zeros((8,), np.uint8), 16, 1, False, 0), ValueError),
        ((np.zeros((0, 3), np.uint8), 16, 1, False, 0), ValueError),
        ((ok, 1, 1, False, 0), ValueError),
        ((ok, 16, 0, False, 0), ValueError),
        ((ok, 16, 64, False, 0), ValueError),
        ((ok, 16, 1, False, -2), ValueError),
        ((b"\x00" * 64, 16, 1, False, 0), ValueError),
    ]
    for args, error in cases:
        if error is None:
            _core.orientation_2d(*args)
            continue
        with pytest.raises(error):
            _core.orientation_2d(*args)


def test_threads_give_the_serial_results():
    images = [stripes((160 + 16 * k, 200 - 8 * k), 20 * k, noise=12, seed=k) for k in range(8)]
    serial = [strialis.orientation(img, 12, outputs=strialis.MAPS) for img in images]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        threaded = list(pool.map(lambda img: strialis.orientation(img, 12,
                                                                 outputs=strialis.MAPS),
                                 images))
    for s, t in zip(serial, threaded):
        for name in strialis.MAPS:
            assert same_bits(s[name], t[name])


def test_the_gil_is_released_while_the_engine_runs():
    # A profile hook in the analysing thread marks the time spent inside the
    # compiled call; this thread runs Python code meanwhile only if that call
    # let go of the GIL (C code holding it is never preempted). The hook's
    # own frame is excluded: Python may switch threads as it enters it.
    img = stripes((1024, 1024), 45)
    state = {"inside": False, "seen": False, "calls": 0}

    def profile(frame, event, arg):
        if arg is _core.orientation_2d and event in ("c_call", "c_return", "c_exception"):
            state["inside"] = event == "c_call"

    def analyse():
        sys.setprofile(profile)
        try:
            while not state["seen"] and state["calls"] < 200:
                strialis.orientation(img, outputs=["confidence"], workers=1)
                state["calls"] += 1
        finally:
            sys.setprofile(None)

    t = threading.Thread(target=analyse)
    t.start()
    while t.is_alive() and not state["seen"]:
        if state["inside"]:
            top = sys._current_frames().get(t.ident)
            if top is not None and top.f_code is strialis.orientation.__code__:
                state["seen"] = True
    t.join()
    assert state["seen"]


def test_ctrl_c_stops_the_analysis_between_rows():
    img = stripes((8192, 512), 60)
    small = img[:600]
    handled, nested = interrupt_inside(
        _core.orientation_2d,
        lambda: strialis.orientation(img, 16, outputs=["confidence"], workers=1),
        # A handler may analyse an image itself, on the thread whose
        # analysis it interrupts; the two must not share working memory.
        lambda: strialis.orientation(small, 16, outputs=["confidence"], workers=1))
    assert handled == [(True, "orientation")]
    # Nothing of the stopped run lingers: the next run gives the usual bits,
    # which the nested run had too.
    again = strialis.orientation(small, 16, outputs=["confidence"], workers=1)
    fresh = strialis.orientation(small.copy(), 16, outputs=["confidence"]).confidence
    assert same_bits(again.confidence, fresh)
    assert same_bits(nested.confidence, fresh)


def test_keyboard_interrupt_ends_a_script():
    # What a user sees: Ctrl-C in a script stuck in long analyses ends it
    # with KeyboardInterrupt rather than after the work queued.
    script = (
        "import sys, numpy, strialis\n"
        "img = numpy.zeros((2048, 2048), numpy.uint8); img[:, ::7] = 200\n"
        "try:\n"
        "    for i in range(100000):\n"
        "        strialis.orientation(img, outputs=['confidence'])\n"
        "        if i == 0:\n"
        "            print('ready', flush=True)\n"
        "except KeyboardInterrupt:\n"
        "    print('interrupted', flush=True)\n"
        "    sys.exit(3)\n"
    )
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "ready"
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=120)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 3
    assert "interrupted" in out


def test_summary_of_flat_and_of_plain_mappings():
    flat = strialis.orientation(np.full((40, 40), 90, np.uint8), outputs=strialis.MAPS)
    s = strialis.summary(flat)
    assert s == (None, 0.0, 0.0)
    img = stripes((64, 64), 135)
    r = strialis.orientation(img, outputs=("orientation", "coherency"))
    # A plain dict of the same maps (a strided view of the coherency, say)
    # summarises the same way.
    wide = np.zeros((64, 128))
    wide[:, ::2] = r.coherency
    assert strialis.summary({"orientation": r.orientation, "coherency": wide[:, ::2]}) == \
        strialis.summary(r)


@pytest.mark.parametrize(
    "maps, error, words",
    [
        ({"orientation": np.zeros((4, 4))}, ValueError, "coherency"),
        ({"coherency": np.zeros((4, 4))}, ValueError, "orientation"),
        ({"orientation": np.zeros((4, 4)), "coherency": np.zeros((4, 5))}, ValueError, "shape"),
        ({"orientation": np.zeros((4, 4), np.float32), "coherency": np.zeros((4, 4))}, TypeError,
         "float64"),
        ({"orientation": np.zeros(4), "coherency": np.zeros(4)}, ValueError, "2D"),
    ],
)
def test_summary_refuses_what_it_cannot_summarise(maps, error, words):
    with pytest.raises(error, match=words):
        strialis.summary(maps)


def test_help_shows_the_docstrings():
    import pydoc

    text = pydoc.render_doc(strialis.orientation, renderer=pydoc.plaintext)
    for words in ("window", "outputs", "deviation", "workers", "radians", "KeyboardInterrupt"):
        assert words in text
    for f in (strialis.summary, strialis.read_fda, strialis.write_fda, strialis.read_raw_volume,
              strialis.read_cur):
        assert f.__doc__ and len(f.__doc__) > 80
