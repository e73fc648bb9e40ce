"""read_fda / write_fda, read_raw_volume and read_cur: every FDA code to its
dtype and shape, exact bytes, and files that are damaged, hostile or busy."""

import contextlib
import os
import struct
import subprocess
import sys

import numpy as np
import pytest

import strialis

RNG = np.random.default_rng(2024)


def _arrays():
    """(array, rgb, code) for every code the format has."""
    u8 = lambda *s: RNG.integers(0, 256, s, dtype=np.uint8)  # noqa: E731
    i32 = lambda *s: RNG.integers(-2**31, 2**31, s, dtype=np.int32)  # noqa: E731
    f32 = lambda *s: RNG.normal(size=s).astype(np.float32)  # noqa: E731
    f64 = lambda *s: RNG.normal(size=s)  # noqa: E731
    c128 = lambda *s: RNG.normal(size=s) + 1j * RNG.normal(size=s)  # noqa: E731
    special = np.array([[np.nan, -0.0, np.inf], [-np.inf, 5e-324, 1.7976931348623157e308]])
    return {
        "100": (u8(7), False, 100),
        "200": (u8(5, 3), False, 200),
        "201": (i32(4, 6), False, 201),
        "202": (f32(3, 5), False, 202),
        "203": (f64(6, 2), False, 203),
        "203 special values": (special, False, 203),
        "204": (c128(3, 4), False, 204),
        "210": (u8(4, 5, 3), True, 210),
        "300": (u8(2, 3, 4), False, 300),
        "301": (i32(3, 2, 2), False, 301),
        "302": (f32(2, 2, 5), False, 302),
        "303": (f64(4, 3, 2), False, 303),
        "304": (c128(2, 3, 2), False, 304),
        "310": (u8(2, 3, 4, 3), True, 310),
    }


def _body_bytes(a, rgb, code):
    return a.size * (16 if code in (204, 304) else a.itemsize)


@pytest.mark.parametrize("case", list(_arrays()))
def test_every_code_round_trips_to_its_dtype_and_shape(tmp_path, case):
    a, rgb, code = _arrays()[case]
    path = tmp_path / "f.fda"
    assert strialis.write_fda(path, a, rgb=rgb) == code
    dims = 1 if code == 100 else 2 if code < 300 else 3
    assert path.stat().st_size == 4 * (1 + dims) + _body_bytes(a, rgb, code)
    assert strialis.fda_code(path) == code
    back = strialis.read_fda(path)
    assert back.dtype == a.dtype.newbyteorder("=") and back.shape == a.shape
    assert back.tobytes() == np.ascontiguousarray(a).tobytes()
    # Any layout or byte order of the same values writes the same file.
    if a.ndim >= 2 and code != 100:
        again = tmp_path / "g.fda"
        odd = np.asfortranarray(a).astype(a.dtype.newbyteorder(">"))
        strialis.write_fda(again, odd, rgb=rgb)
        assert again.read_bytes() == path.read_bytes()


@pytest.mark.parametrize(
    "array, rgb, size",
    [(np.zeros((0, 4)), False, 12), (np.zeros((3, 0), np.uint8), False, 12),
     (np.zeros(0, np.uint8), False, 8), (np.zeros((0, 2, 2), np.float32), False, 16),
     (np.zeros((0, 2, 3), np.uint8), True, 12), (np.zeros((2, 0), complex), False, 12)],
)
def test_empty_arrays_round_trip(tmp_path, array, rgb, size):
    p = tmp_path / "e.fda"
    strialis.write_fda(p, array, rgb=rgb)
    assert p.stat().st_size == size
    back = strialis.read_fda(p)
    assert back.shape == array.shape and back.dtype == array.dtype


def test_bytes_are_the_formats(tmp_path):
    p = tmp_path / "a.fda"
    strialis.write_fda(p, np.array([[1.5, -2.0]]))
    assert p.read_bytes() == struct.pack("<3i2d", 203, 2, 1, 1.5, -2.0)
    strialis.write_fda(p, np.array([[[10, 20, 31]]], np.uint8), rgb=True)
    assert p.read_bytes() == struct.pack("<3i3B", 210, 1, 1, 10, 20, 31)
    strialis.write_fda(p, np.array([[[1 + 2j]]]))
    assert p.read_bytes() == struct.pack("<4i2d", 304, 1, 1, 1, 1.0, 2.0)
    strialis.write_fda(p, np.array([[1 + 2j, 3 - 4j]]))
    assert p.read_bytes() == struct.pack("<3i4d", 204, 2, 1, 1.0, 3.0, 2.0, -4.0)
    strialis.write_fda(p, np.arange(24, dtype=np.int32).reshape(2, 3, 4))
    assert p.read_bytes() == struct.pack("<4i24i", 301, 4, 3, 2, *range(24))


def _raw(path, data):
    path.write_bytes(data)
    return path


@pytest.mark.parametrize(
    "data, shape",
    [
        (struct.pack("<3i", 203, 0, 4), (4, 0)),
        (struct.pack("<4i", 302, 2, 0, 3), (3, 0, 2)),
        (struct.pack("<3i4B", 200, 2, 2, 1, 2, 3, 4) + b"trailing", (2, 2)),
    ],
)
def test_empty_and_padded_files_read_as_their_header_says(tmp_path, data, shape):
    assert strialis.read_fda(_raw(tmp_path / "f.fda", data)).shape == shape


@pytest.mark.parametrize(
    "data, words",
    [
        (b"", "shorter than a format code"),
        (b"\xcb\x00", "shorter than a format code"),
        (struct.pack("<3i", 999, 1, 1), "unknown format code 999"),
        (b"BM\x3a\x00\x00\x00", "unknown format code"),
        (struct.pack("<2i", 203, 2), "header"),
        (struct.pack("<3i", 200, 2, 2) + b"\x00" * 3, "shorter than its header declares"),
        (struct.pack("<3i", 204, 1, 1) + b"\x00" * 8, "shorter than its header declares"),
        (struct.pack("<3i", 210, 2, 1) + b"\x00" * 5, "shorter than its header declares"),
        (struct.pack("<4i", 310, 1, 1, 2) + b"\x00" * 5, "shorter than its header declares"),
        (struct.pack("<3i", 203, -1, 4), "negative"),
        (struct.pack("<3i", 203, 2**31 - 1, 2**31 - 1), "more elements"),
        (struct.pack("<4i", 303, 2**31 - 1, 2**31 - 1, 2**31 - 1) + b"\x00" * 64, "shorter"),
        (struct.pack("<2i", 100, 1 << 30) + b"\x00", "shorter"),
    ],
)
def test_damaged_files_are_refused_with_the_reason(tmp_path, data, words):
    with pytest.raises(ValueError, match=words):
        strialis.read_fda(_raw(tmp_path / "bad.fda", data))


def test_paths_that_are_not_files(tmp_path):
    with pytest.raises(FileNotFoundError):
        strialis.read_fda(tmp_path / "missing.fda")
    with pytest.raises(IsADirectoryError):
        strialis.read_fda(tmp_path)
    fifo = tmp_path / "pipe.fda"
    os.mkfifo(fifo)
    # Nobody writes into the pipe: the readers must refuse it, not wait.
    for read in (strialis.read_fda, strialis.fda_code, strialis.read_raw_volume,
                 strialis.read_cur):
        with pytest.raises((ValueError, OSError)):
            read(fifo)
    with pytest.raises(ValueError, match="NUL"):
        strialis._core.read_fda(b"a\x00b")


@pytest.mark.parametrize(
    "array, kwargs, error, words",
    [
        (np.zeros((2, 2), np.int64), {}, TypeError, "int64"),
        (np.zeros((2, 2), np.float16), {}, TypeError, "float16"),
        (np.zeros((2, 2), bool), {}, TypeError, "bool"),
        (np.zeros(3, np.float64), {}, TypeError, "1D float64"),
        (np.zeros((2, 2, 2, 2), np.uint8), {}, TypeError, "4D"),
        (np.zeros((2, 2, 4), np.uint8), {"rgb": True}, TypeError, "rgb"),
        (np.zeros((2, 2, 3), np.float32), {"rgb": True}, TypeError, "rgb"),
    ],
)
def test_arrays_without_a_code_are_refused(tmp_path, array, kwargs, error, words):
    path = tmp_path / "x.fda"
    with pytest.raises(error, match=words):
        strialis.write_fda(path, array, **kwargs)
    assert not path.exists()


def test_writes_replace_files_but_code_100_only_makes_new_ones(tmp_path):
    p = tmp_path / "v.fda"
    strialis.write_fda(p, np.arange(3, dtype=np.uint8))
    before = p.read_bytes()
    assert before == struct.pack("<2i3B", 100, 3, 0, 1, 2)
    with pytest.raises(FileExistsError):
        strialis.write_fda(p, np.arange(5, dtype=np.uint8))
    assert p.read_bytes() == before
    strialis.write_fda(p, np.ones((1, 1)))  # other codes replace it
    assert strialis.read_fda(p).tolist() == [[1.0]]
    with pytest.raises(OSError):
        strialis.write_fda(tmp_path / "no" / "such" / "folder.fda", np.ones((1, 1)))


@contextlib.contextmanager
def _locked_by_another_process(path):
    """Another process holding an exclusive lock on the whole of path."""
    script = ("import fcntl, sys\n"
              "f = open(sys.argv[1], 'r+b')\n"
              "fcntl.lockf(f, fcntl.LOCK_EX)\n"
              "print('locked', flush=True)\n"
              "sys.stdin.read()\n")
    child = subprocess.Popen([sys.executable, "-c", script, str(path)], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "locked"
        yield
    finally:
        child.stdin.close()
        child.wait(timeout=60)


@pytest.mark.parametrize("new", [np.zeros((3, 3)), np.zeros((2, 2, 2)), np.zeros((2, 2), complex)])
def test_a_file_another_writer_holds_keeps_its_bytes(tmp_path, new):
    p = tmp_path / "busy.fda"
    strialis.write_fda(p, np.full((4, 4), 7.0))
    before = p.read_bytes()
    with _locked_by_another_process(p):
        with pytest.raises(OSError, match="locked"):
            strialis.write_fda(p, new)
    assert p.read_bytes() == before


# ---- RAW volumes --------------------------------------------------------------


def test_raw_volumes_by_name_and_by_shape(tmp_path):
    vol = RNG.integers(0, 256, (2, 3, 4), dtype=np.uint8)
    p = _raw(tmp_path / "vol-4-3-2.raw", vol.tobytes())
    back = strialis.read_raw_volume(p)
    assert back.dtype == np.uint8 and np.array_equal(back, vol)
    # Extra bytes (less than a second byte a voxel) are ignored.
    _raw(p, vol.tobytes() + b"\xff" * 6)
    assert np.array_equal(strialis.read_raw_volume(p), vol)
    wide = RNG.integers(0, 2**32, (2, 3, 4), dtype=np.uint32)
    _raw(p, wide.astype("<u4").tobytes())
    back = strialis.read_raw_volume(p)
    assert back.dtype == np.uint32 and np.array_equal(back, wide)
    # Only the last three fields count; a name without them needs a shape.
    assert strialis.read_raw_volume(_raw(tmp_path / "my-scan-4-3-2.raw", vol.tobytes())).shape \
        == (2, 3, 4)
    plain = _raw(tmp_path / "4-3-2.raw", vol.tobytes())
    with pytest.raises(ValueError, match="shape="):
        strialis.read_raw_volume(plain)
    assert np.array_equal(strialis.read_raw_volume(plain, shape=(2, 3, 4)), vol)
    assert np.array_equal(strialis.read_raw_volume(plain, shape=(1, 6, 4)),
                          vol.reshape(1, 6, 4))


@pytest.mark.parametrize(
    "name, size, shape, words",
    [
        ("v-4-3-2.raw", 48, None, "2 bytes per voxel"),
        ("v-4-3-2.raw", 192, None, "8 bytes per voxel"),
        ("v-4-3-2.raw", 23, None, "shorter"),
        ("v-65536-65536-65536.raw", 64, None, "shorter"),
        ("v-4-3-x.raw", 24, None, "name"),
        ("v.raw", 24, (2, 3, 5), "shorter"),
        ("v.raw", 24, (2, 3), "shape"),
        ("v.raw", 24, (0, 3, 4), "positive"),
        ("v.raw", 24, (-2, 3, 4), "positive"),
    ],
)
def test_raw_files_that_do_not_fit_are_refused(tmp_path, name, size, shape, words):
    p = _raw(tmp_path / name, bytes(size))
    with pytest.raises(ValueError, match=words):
        strialis.read_raw_volume(p, shape=shape)


def test_raw_volume_past_the_pixel_ceiling_is_refused_before_allocating(tmp_path):
    # 2^29 voxels in a sparse file: the ceiling, not the memory, says no.
    p = tmp_path / "huge-1024-1024-512.raw"
    with open(p, "wb") as f:
        f.truncate(1024 * 1024 * 512)
    with pytest.raises(ValueError, match="too many voxels"):
        strialis.read_raw_volume(p)


# ---- CUR files ----------------------------------------------------------------

CUR = (
    "NEWTITRE\r\nFibre angles\r\n"
    "NEW\r\n3\r\n255\r\n0\r\n0\r\n255\r\n0.5 1\r\n1.5 2.25\r\n"
    "NEWTEXT\r\n12\r\n1\r\n2\r\n3\r\n4\r\n7\r\n10 20.5\r\nlabel \xe9\r\n"
    "NEW\r\n2\r\n0\r\n0\r\n0\r\n255\r\n"
    "NEW\r\n1\r\n0\r\n128\r\n0\r\n200\r\n-1 1e-05\r\n2 3\r\n4 5\r\n"
    "NEWLEGENDXCENTER\r\nangle (deg)\r\nNEWLEGENDY\r\nweight\r\n"
)


def test_cur_curves_styles_labels_and_texts(tmp_path):
    p = tmp_path / "plot.cur"
    p.write_bytes(CUR.encode("utf-8"))
    cur = strialis.read_cur(p)
    assert [x.tolist() for x in cur.x] == [[0.5, 1.5], [-1.0, 2.0, 4.0]]
    assert [y.tolist() for y in cur.y] == [[1.0, 2.25], [1e-05, 3.0, 5.0]]
    assert all(x.dtype == np.float64 for x in cur.x)
    # The middle block has no point: no curve, but its style stays.
    assert [(s.thickness, s.rgba) for s in cur.styles] == \
        [(3, (255, 0, 0, 255)), (2, (0, 0, 0, 255)), (1, (0, 128, 0, 200))]
    assert len(cur.labels) == 1
    label = cur.labels[0]
    assert (label.text, label.x, label.y, label.type, label.size, label.rgba) == \
        ("label \xe9", 10.0, 20.5, 7, 12.0, (1, 2, 3, 4))
    assert (cur.title, cur.x_legend, cur.y_legend) == ("Fibre angles", "angle (deg)", "weight")
    assert cur.x_legend_centred and not cur.y_legend_centred


def test_cur_files_that_cannot_be_read(tmp_path):
    with pytest.raises(FileNotFoundError):
        strialis.read_cur(tmp_path / "missing.cur")
    cut = tmp_path / "cut.cur"
    cut.write_bytes(b"NEW\n2\n")
    with pytest.raises(ValueError, match="curve header"):
        strialis.read_cur(cut)
    # Text that is not UTF-8 comes back with replacement characters.
    odd = tmp_path / "odd.cur"
    odd.write_bytes(b"NEWTITRE\n\xff\xfe title\nNEW\n1\n0\n0\n0\n255\n1 2\n")
    assert strialis.read_cur(odd).title == "\ufffd\ufffd title"
    busy = tmp_path / "busy.cur"
    busy.write_bytes(CUR.encode())
    with _locked_by_another_process(busy):
        with pytest.raises(ValueError, match="locked"):
            strialis.read_cur(busy)
    assert busy.read_bytes() == CUR.encode()


@pytest.mark.parametrize("name, words", [("missing.fda", "not found"), ("", "not a regular file")])
def test_the_core_reader_says_why_a_file_did_not_open(tmp_path, name, words):
    # The words of every other report of a file that did not open.
    path = os.fsencode(tmp_path / name) if name else os.fsencode(tmp_path)
    with pytest.raises(ValueError, match=f": {words}$"):
        strialis._core.read_fda(path)
