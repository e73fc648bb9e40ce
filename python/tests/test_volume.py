"""strialis.orientation and strialis.dask.orientation on volumes [z, y, x]:
known directions of fibres and sheets, the voxel spacing, the bits whatever
the threads, the layout or the blocks, every refusal, and Ctrl-C."""

import csv
import json
import math
import subprocess
import sys

import numpy as np
import pytest

import strialis
from conftest import interrupt_inside, same_bits
from strialis import _core


def _frame(direction):
    """The unit direction and two unit vectors across it."""
    d = np.asarray(direction, np.float64)
    d = d / np.linalg.norm(d)
    helper = np.array([1.0, 0, 0]) if abs(d[0]) < 0.9 else np.array([0, 1.0, 0])
    u = np.cross(d, helper)
    u /= np.linalg.norm(u)
    return d, u, np.cross(d, u)


def _positions(shape, spacing):
    """Each voxel's physical position (x, y, z) for a voxel size (x, y, z)."""
    z, y, x = np.mgrid[0 : shape[0], 0 : shape[1], 0 : shape[2]].astype(np.float64)
    return np.stack([x * spacing[0], y * spacing[1], z * spacing[2]], axis=-1)


def fibres(shape, direction, period=20.0, spacing=(1, 1, 1)):
    """uint8 rods of a square lattice, all along direction (x, y, z)."""
    _, u, w = _frame(direction)
    p = _positions(shape, spacing)
    k = 2 * np.pi / period
    v = 127.5 + 60 * np.cos(k * (p @ u)) + 60 * np.cos(k * (p @ w))
    return np.clip(np.rint(v), 0, 255).astype(np.uint8)


def sheets(shape, normal, period=20.0):
    """uint8 parallel sheets whose normal is normal (x, y, z)."""
    n, _, _ = _frame(normal)
    v = 127.5 + 100 * np.sin(2 * np.pi * (_positions(shape, (1, 1, 1)) @ n) / period)
    return np.clip(np.rint(v), 0, 255).astype(np.uint8)


def textured(shape, seed=3):
    """Fibres bending through the volume with noise: every voxel another
    tensor, so that any change of summation or of context shows."""
    rng = np.random.default_rng(seed)
    z, y, x = np.mgrid[0 : shape[0], 0 : shape[1], 0 : shape[2]].astype(np.float64)
    v = 110 + 70 * np.sin((x + 0.02 * (y - 20) ** 2 + 0.3 * z) / 3) + rng.normal(0, 20, shape)
    return np.clip(np.rint(v), 0, 255).astype(np.uint8)


def _vectors(result):
    return np.stack([result.vx, result.vy, result.vz], axis=-1)


def _degrees_off(vectors, direction):
    """Angle in degrees between each axial vector and direction."""
    d = np.asarray(direction, np.float64) / np.linalg.norm(direction)
    return np.degrees(np.arccos(np.clip(np.abs(vectors @ d), 0, 1)))


OBLIQUE = (0.6, -0.3, 0.74)  # x, y, z
SHAPE = (40, 48, 56)
# Beyond the reach of the faces for window 16 (radius 4) with the default two
# passes and gradient scale 1 (a kernel of half-width 2): 2 x 4 + 2 voxels.
INNER = (slice(10, -10),) * 3
# The field of central differences and one box, whose reach is the box radius
# and one voxel: the tests of its own properties ask for it by name.
CLASSIC = {"gradient_sigma": 0, "window_passes": 1}


@pytest.fixture(scope="module")
def oblique():
    vol = fibres(SHAPE, OBLIQUE)
    return vol, strialis.orientation(vol, 16, outputs=strialis.VOLUME_MAPS)


def test_fibres_along_an_oblique_direction(oblique):
    vol, r = oblique
    assert list(r) == list(strialis.VOLUME_MAPS)
    assert r.mode == "fibre" and r.spacing == (1.0, 1.0, 1.0) and r.window == 16
    for m in r.values():
        assert m.dtype == np.float64 and m.shape == vol.shape
    assert _degrees_off(_vectors(r)[INNER], OBLIQUE).max() < 0.5
    assert r.coherency[INNER].min() > 0.99
    # The unit vector, turned to vz >= 0, and its angles in degrees.
    v = _vectors(r)
    np.testing.assert_allclose(np.linalg.norm(v, axis=-1), 1, atol=1e-12)
    assert (r.vz >= 0).all()
    d = np.asarray(OBLIQUE) / np.linalg.norm(OBLIQUE)
    assert np.median(r.polar[INNER]) == pytest.approx(np.degrees(np.arccos(d[2])), abs=0.5)
    assert np.median(r.azimuth[INNER]) == pytest.approx(np.degrees(np.arctan2(d[1], d[0])),
                                                        abs=0.5)
    np.testing.assert_allclose(r.polar, np.degrees(np.arccos(np.clip(r.vz, -1, 1))), atol=1e-6)
    flat = np.hypot(r.vx, r.vy) > 1e-6  # the azimuth of the z axis itself is arbitrary
    np.testing.assert_allclose(r.azimuth[flat], np.degrees(np.arctan2(r.vy, r.vx))[flat],
                               atol=1e-9)
    assert (r.polar >= 0).all() and (r.polar <= 90).all()
    assert (r.azimuth > -180).all() and (r.azimuth <= 180).all()
    # The tensor's trace: zero where the volume is flat, positive here.
    assert (r.energy[INNER] > 0).all()
    flat_energy = strialis.orientation(np.full((8, 8, 8), 50, np.uint8), outputs=["energy"])
    assert (flat_energy.energy == 0).all()


NORMAL = (0.2, 0.5, -0.84)


@pytest.mark.parametrize(
    "make, direction, mode, along",
    [
        (lambda: sheets(SHAPE, NORMAL), NORMAL, "membrane", True),
        (lambda: sheets(SHAPE, NORMAL), NORMAL, "fibre", False),
        (lambda: fibres(SHAPE, OBLIQUE), OBLIQUE, "membrane", False),
    ],
    ids=["sheets as membranes", "sheets as fibres", "fibres as membranes"],
)
def test_modes_name_the_structure_they_look_for(make, direction, mode, along):
    r = strialis.orientation(make(), 16, mode=mode)
    assert r.mode == mode
    off = _degrees_off(_vectors(r)[INNER], direction)
    if along:
        # The sheets' normal, to the same half-degree as the fibres' axis.
        assert off.max() < 0.5
        assert r.coherency[INNER].min() > 0.99
    else:
        # The other mode's vector lies in the plane of the sheets, or across
        # the fibres, wherever in that plane.
        assert off.min() > 89.5


@pytest.mark.parametrize("dtype", [np.uint8, np.uint16, np.float32])
def test_a_ramp_is_no_fibre_and_one_sheet(dtype):
    # Inside, every gradient of x + y + 3z is the same vector: the tensor has
    # rank 1, no fibre axis stands out across it and the sheet normal is the
    # gradient itself, whatever noise the zero eigenvalues come out with.
    z, y, x = np.mgrid[0:24, 0:24, 0:24]
    ramp = (x + y + 3 * z).astype(dtype)
    inner = (slice(5, -5),) * 3  # no box of radius 4 reaches a face
    fibre = strialis.orientation(ramp, 16, outputs=strialis.VOLUME_MAPS, **CLASSIC)
    assert (fibre.coherency[inner] == 0).all()
    scaled = strialis.orientation(ramp, 16, outputs=["coherency"])
    assert (scaled.coherency[(slice(10, -10),) * 3] == 0).all()
    across = _vectors(fibre)[inner] @ np.array([1, 1, 3]) / math.sqrt(11)
    assert np.abs(across).max() < 1e-12
    membrane = strialis.orientation(ramp, 16, mode="membrane", outputs=strialis.VOLUME_MAPS,
                                    **CLASSIC)
    assert (membrane.coherency[inner] == 1).all()
    assert _degrees_off(_vectors(membrane)[inner], (1, 1, 3)).max() < 1e-5


def test_spacing_gives_physical_directions():
    # The rods run along OBLIQUE in physical space, sampled every 2 units
    # along z: only with the spacing does the vector come back in those units.
    spacing = (1.0, 1.0, 2.0)
    vol = fibres((30, 48, 56), OBLIQUE, spacing=spacing)
    inner = (slice(5, -5), slice(7, -7), slice(7, -7))
    r = strialis.orientation(vol, 16, spacing=spacing, **CLASSIC)
    assert r.spacing == spacing
    assert _degrees_off(_vectors(r)[inner], OBLIQUE).max() < 0.5
    plain = strialis.orientation(vol, 16, **CLASSIC)
    assert np.median(_degrees_off(_vectors(plain)[inner], OBLIQUE)) > 5
    # The box covers one length: radius 4 across, 2 along z; any sequence
    # of three numbers will do.
    assert _core.volume_radius(16, *spacing) == (4, 4, 2)
    assert same_bits(strialis.orientation(vol, 16, spacing=np.array([1, 1, 2]), **CLASSIC).vx,
                     r.vx)


@pytest.fixture(scope="module")
def texture():
    return textured((19, 37, 45))


def test_same_bits_whatever_the_threads_and_the_layout(texture):
    expected = strialis.orientation(texture, 12, outputs=strialis.VOLUME_MAPS, workers=1)
    # A volume read slice by slice where it lies: reversed, strided along
    # rows and columns, in Fortran order, read-only.
    wide = np.zeros((19, 74, 90), np.uint8)
    wide[:, ::2, ::2] = texture
    reversed_rows = np.ascontiguousarray(texture[:, ::-1])[:, ::-1]
    readonly = texture.copy()
    readonly.flags.writeable = False
    layouts = [texture, wide[:, ::2, ::2], reversed_rows, np.asfortranarray(texture), readonly]
    for workers in (1, 2, 0):
        for vol in layouts:
            got = strialis.orientation(vol, 12, outputs=strialis.VOLUME_MAPS, workers=workers)
            for name in strialis.VOLUME_MAPS:
                assert same_bits(got[name], expected[name]), (workers, name)


def test_the_command_line_tool_writes_the_same_maps(texture, analyse_tool, tmp_path):
    """The tool's float stacks hold the Python maps rounded to float32, and
    its VTK file the same values with the spacing."""
    tifffile = pytest.importorskip("tifffile")
    z, h, w = texture.shape
    raw = tmp_path / f"texture-{w}-{h}-{z}.raw"
    raw.write_bytes(texture.tobytes())
    out = tmp_path / "out"
    subprocess.run([analyse_tool, "--volume", "-q", "-w", "12", "--voxel-size", "1,1,1.5",
                    "--outputs=vectors,orientation,coherency,energy,vtk", "-o", str(out), str(raw)],
                   check=True, capture_output=True)
    expected = strialis.orientation(texture, 12, outputs=strialis.VOLUME_MAPS, spacing=(1, 1, 1.5))
    base = out / raw.stem
    for name in strialis.VOLUME_MAPS:
        with tifffile.TiffFile(f"{base}.{name}.tif") as tif:
            got = tif.asarray()
            assert tif.is_imagej and tif.imagej_metadata["spacing"] == 1.5
        assert got.dtype == np.float32 and got.shape == texture.shape
        assert same_bits(got, expected[name].astype(np.float32)), name
    # The appended raw data of the VTK file: after "_", per array a UInt64 byte
    # count and the float32 values; "vector" first, its three components
    # interleaved.
    data = (base.parent / f"{base.name}.vti").read_bytes()
    head, _, appended = data.partition(b"<AppendedData encoding=\"raw\">")
    assert b'Spacing="1 1 1.5"' in head
    start = appended.index(b"_") + 1
    count = int(np.frombuffer(appended, np.uint64, 1, offset=start)[0])
    vector = np.frombuffer(appended, np.float32, count // 4, offset=start + 8).reshape(z, h, w, 3)
    for k, name in enumerate(("vx", "vy", "vz")):
        assert same_bits(vector[..., k], expected[name].astype(np.float32)), name


def test_sample_types_at_their_depth(texture):
    as_bytes = strialis.orientation(texture, 12, outputs=strialis.VOLUME_MAPS)
    # Integer sums are exact and float sums of small integers too: the same
    # values in any of the three types, or in the other byte order, give the
    # same bits.
    for vol in (texture.astype(np.uint16), texture.astype(">u2"), texture.astype(np.float32),
                texture.astype(">f4")):
        got = strialis.orientation(vol, 12, outputs=strialis.VOLUME_MAPS)
        for name in strialis.VOLUME_MAPS:
            assert same_bits(got[name], as_bytes[name]), (vol.dtype, name)
    # Floats are taken at full precision: data in 0 to 1 gives the same
    # directions as data in 0 to 255.
    unit = strialis.orientation(texture.astype(np.float32) / np.float32(255), 12)
    np.testing.assert_allclose(np.abs(_vectors(unit) * _vectors(as_bytes)).sum(-1), 1,
                               atol=1e-6)
    # 16-bit depth is kept, not cut to bytes.
    deep = texture.astype(np.uint16) * 256 + (np.arange(45, dtype=np.uint16) * 37 % 256)
    assert not same_bits(strialis.orientation(deep, 12).vx,
                         strialis.orientation((deep >> 8).astype(np.uint8), 12).vx)


def test_outputs_by_default_and_by_name(texture):
    r = strialis.orientation(texture)
    assert tuple(r) == strialis.DEFAULT_VOLUME_OUTPUTS == ("vx", "vy", "vz", "coherency")
    some = strialis.orientation(texture, outputs=["energy", "polar"])
    assert list(some) == ["polar", "energy"]  # the engine's order
    assert same_bits(strialis.orientation(texture, outputs="azimuth").azimuth,
                     strialis.orientation(texture, outputs=strialis.VOLUME_MAPS).azimuth)
    assert "mode='fibre'" in repr(r)


@pytest.mark.parametrize(
    "volume, kwargs, error, words",
    [
        (np.zeros((6, 8, 8), np.int16), {}, TypeError, "int16"),
        (np.zeros((6, 8, 8), np.float64), {}, TypeError, "float64"),
        (np.zeros((6, 8, 8), bool), {}, TypeError, "bool"),
        (np.full((6, 8, 8), np.nan, np.float32), {}, ValueError, "384 NaN or infinite"),
        (np.where(np.arange(8) == 3, np.inf, 1).astype(">f4") * np.ones((6, 8, 1), ">f4"), {},
         ValueError, "48 NaN or infinite"),
        (np.zeros((0, 8, 8), np.uint8), {}, ValueError, "empty"),
        (np.zeros((6, 8, 0), np.uint8), {}, ValueError, "empty"),
        (np.zeros((8, 8, 3), np.uint8), {}, ValueError, "colour image"),
        (np.zeros((6, 8, 8, 2), np.uint8), {}, ValueError, "dimensions"),
        (np.zeros((6, 8, 8), np.uint8), {"mode": "fiber"}, ValueError, "'fibre' or 'membrane'"),
        (np.zeros((6, 8, 8), np.uint8), {"mode": 1}, TypeError, "mode"),
        (np.zeros((6, 8, 8), np.uint8), {"spacing": (1, 1)}, ValueError, "three numbers"),
        (np.zeros((6, 8, 8), np.uint8), {"spacing": 2.0}, TypeError, "sequence"),
        (np.zeros((6, 8, 8), np.uint8), {"spacing": "123"}, TypeError, "sequence"),
        (np.zeros((6, 8, 8), np.uint8), {"spacing": (1, "2", 1)}, TypeError, "numbers"),
        (np.zeros((6, 8, 8), np.uint8), {"spacing": (1, 0, 1)}, ValueError, "above 0"),
        (np.zeros((6, 8, 8), np.uint8), {"spacing": (1, -1, 1)}, ValueError, "above 0"),
        (np.zeros((6, 8, 8), np.uint8), {"spacing": (1, 1, np.inf)}, ValueError, "finite"),
        (np.zeros((6, 8, 8), np.uint8), {"spacing": (1, 1, np.nan)}, ValueError, "finite"),
        (np.zeros((6, 8, 8), np.uint8), {"deviation": True}, ValueError, "2D images"),
        (np.zeros((6, 8, 8), np.uint8), {"outputs": ["orientation"]}, ValueError, "unknown map"),
        (np.zeros((6, 8, 8), np.uint8), {"outputs": []}, ValueError, "no map"),
        (np.zeros((6, 8, 8), np.uint8), {"window": 1}, ValueError, "at least 2"),
        (np.zeros((6, 8, 8), np.uint8), {"workers": -1}, ValueError, "workers"),
        (np.zeros((8, 8), np.uint8), {"mode": "membrane"}, ValueError, "for volumes"),
        (np.zeros((8, 8), np.uint8), {"spacing": (1, 1, 2)}, ValueError, "for volumes"),
        (np.zeros((6, 8, 8), np.uint8), {"gradient_sigma": -0.5}, ValueError, "0 to 3"),
        (np.zeros((6, 8, 8), np.uint8), {"gradient_sigma": 3.5}, ValueError, "0 to 3"),
        (np.zeros((6, 8, 8), np.uint8), {"gradient_sigma": np.nan}, ValueError, "0 to 3"),
        (np.zeros((6, 8, 8), np.uint8), {"gradient_sigma": "1"}, TypeError, "gradient_sigma"),
        (np.zeros((6, 8, 8), np.uint8), {"gradient_sigma": True}, TypeError, "gradient_sigma"),
        (np.zeros((6, 8, 8), np.uint8), {"window_passes": 0}, ValueError, "1 to 4"),
        (np.zeros((6, 8, 8), np.uint8), {"window_passes": 5}, ValueError, "1 to 4"),
        (np.zeros((6, 8, 8), np.uint8), {"window_passes": 1.5}, TypeError, "window_passes"),
        (np.zeros((6, 8, 8), np.uint8), {"window_passes": True}, TypeError, "window_passes"),
        (np.zeros((6, 8, 8), np.uint16), {"gradient_sigma": 2.1}, ValueError, "exact sums"),
        (np.zeros((8, 8), np.uint8), {"gradient_sigma": 1}, ValueError, "not available for 2D"),
        (np.zeros((8, 8), np.uint8), {"window_passes": 2}, ValueError, "not available for 2D"),
    ],
    ids=lambda v: v if isinstance(v, str) else None,
)
def test_bad_volumes_and_arguments_are_refused(volume, kwargs, error, words):
    with pytest.raises(error, match=words):
        strialis.orientation(volume, **kwargs)


@pytest.mark.parametrize("spacing", [(1, 1, 1), (1, 3.5, 0.25)])
def test_huge_windows_are_limited_by_the_volume(spacing):
    # The box is clipped at the faces: any window whose box covers the
    # volume gives every voxel the tensor of the whole volume, the same bits
    # for any such window, and no more working memory.
    vol = textured((6, 10, 12)).astype(np.float32)
    covering = 4 * 13 * 14  # radius 13 x 14, past every face for these spacings
    r = strialis.orientation(vol, covering, outputs=["vx", "vy", "vz"], spacing=spacing,
                             **CLASSIC)
    assert len(np.unique(_vectors(r).reshape(-1, 3), axis=0)) == 1
    for window in (10**6, 2**31 - 1, 10**30):
        huge = strialis.orientation(vol, window, outputs=["vx", "vy", "vz"], spacing=spacing,
                                    **CLASSIC)
        for name in ("vx", "vy", "vz"):
            assert same_bits(huge[name], r[name])


# ---- Summary ------------------------------------------------------------------


def test_summary_of_a_volume(oblique):
    _, r = oblique
    # Away from the faces (strided views of the maps, in a plain dict) the
    # dominant direction is the rods' axis and they all agree.
    inner = {k: r[k][INNER] for k in ("vx", "vy", "vz", "coherency")}
    s = strialis.summary(inner)
    assert isinstance(s, strialis.VolumeSummary)
    assert _degrees_off(np.array(s.dominant_direction), OBLIQUE) < 0.5
    assert s.dominant_direction[2] >= 0
    d = np.asarray(OBLIQUE) / np.linalg.norm(OBLIQUE)
    assert s.polar_deg == pytest.approx(np.degrees(np.arccos(d[2])), abs=0.5)
    assert s.azimuth_deg == pytest.approx(np.degrees(np.arctan2(d[1], d[0])), abs=0.5)
    assert s.order_parameter > 0.99 and s.mean_coherency > 0.99
    # Maps without their window count every voxel, and the faces disagree; a
    # result counts the voxels whose boxes and gradient reach no face (radius
    # 4, two passes, a kernel of half-width 2: 10 in from each face), the
    # same bits as those voxels' maps alone.
    whole = strialis.summary(dict(r))
    assert whole.order_parameter < s.order_parameter
    assert strialis.summary(r).order_parameter > whole.order_parameter
    interior = (slice(10, -10),) * 3
    assert strialis.summary(r) == strialis.summary({k: r[k][interior] for k in inner})
    # Maps read where they lie: every other column of wider arrays.
    wide = {k: np.zeros(r[k].shape[:2] + (2 * r[k].shape[2],)) for k in inner}
    for k in inner:
        wide[k][..., ::2] = r[k]
    assert strialis.summary({k: wide[k][..., ::2] for k in inner}) == whole
    # Directions spread over the sphere have no order; one direction has all.
    rng = np.random.default_rng(1)
    n = rng.normal(size=(20, 30, 40, 3))
    n *= np.sign(n[..., 2:]) / np.linalg.norm(n, axis=-1, keepdims=True)
    spread = {"vx": n[..., 0], "vy": n[..., 1], "vz": n[..., 2], "coherency": np.ones(n.shape[:3])}
    assert strialis.summary(spread).order_parameter < 0.01
    same = dict(spread, vx=np.zeros(n.shape[:3]), vy=np.full(n.shape[:3], 0.6),
                vz=np.full(n.shape[:3], 0.8))
    one = strialis.summary(same)
    assert one.order_parameter == pytest.approx(1, abs=1e-12)
    np.testing.assert_allclose(one.dominant_direction, (0, 0.6, 0.8), atol=1e-12)
    assert one.azimuth_deg == pytest.approx(90, abs=1e-9)
    flat = strialis.summary(strialis.orientation(np.zeros((5, 6, 7), np.uint8)))
    assert flat == (None, None, None, 0.0, 0.0)


def _csv_fixed(value, digits):
    """A figure as summary.csv prints it: fixed digits, no sign on a zero,
    empty for none."""
    if value is None:
        return ""
    text = f"{value:.{digits}f}"
    return text[1:] if text.startswith("-") and not text.strip("-0.") else text


@pytest.mark.parametrize(
    "dtype, raw_type, window, spacing, mode",
    [
        ("uint8", "u8", 12, (1, 1, 1.5), "fibre"),
        ("<u2", "u16", 16, (0.5, 0.75, 1.25), "membrane"),
        ("<f4", "f32", 8, (2, 1, 1), "fibre"),
    ],
)
def test_summary_of_a_result_is_the_tools_summary(texture, analyse_tool, tmp_path, dtype,
                                                  raw_type, window, spacing, mode):
    vol = texture.astype(dtype)
    if raw_type == "u16":
        vol = vol * 250 + np.arange(37, dtype=dtype)[:, None]
    if raw_type == "f32":  # fractional samples: float sums in their fixed order
        vol = vol / np.float32(7.3) + np.float32(0.01) * np.arange(45, dtype=dtype)
    z, h, w = vol.shape
    raw = tmp_path / f"texture-{w}-{h}-{z}.raw"
    raw.write_bytes(vol.tobytes())
    out = tmp_path / "out"
    subprocess.run([analyse_tool, "--volume", "-q", "-w", str(window), f"--raw-type={raw_type}",
                    "--voxel-size", ",".join(map(str, spacing)), f"--mode={mode}",
                    "--outputs=coherency", "-o", str(out), str(raw)],
                   check=True, capture_output=True)
    with open(out / "summary.csv", newline="") as f:
        row = next(csv.DictReader(f))
    assert row["status"] == "ok"
    r = strialis.orientation(vol, window, mode=mode, spacing=spacing)
    s = strialis.summary(r)

    def printed(summary):
        return [_csv_fixed(summary.polar_deg, 3), _csv_fixed(summary.azimuth_deg, 3),
                _csv_fixed(summary.order_parameter, 4), _csv_fixed(summary.mean_coherency, 4)]

    assert printed(s) == [row["dominant_polar_deg"], row["dominant_azimuth_deg"],
                          row["order_parameter"], row["mean_coherency"]]
    # The same maps counted whole print other figures: the fixture tells the
    # interior from the whole volume.
    assert printed(strialis.summary(dict(r))) != printed(s)
    # The vector is the axis whose angles these are.
    vx, vy, vz = s.dominant_direction
    assert vz >= 0 and math.isclose(math.hypot(vx, vy, vz), 1, abs_tol=1e-15)
    assert math.degrees(math.acos(vz)) == pytest.approx(s.polar_deg, abs=1e-6)
    assert math.degrees(math.atan2(vy, vx)) == pytest.approx(s.azimuth_deg, abs=1e-9)


@pytest.mark.parametrize(
    "dtype, raw_type, sigma, passes",
    [("uint8", "u8", 1, 2), ("<u2", "u16", 0.8, 3), ("<f4", "f32", 1.5, 1)],
)
def test_scaled_gradient_and_passes_give_the_tools_maps_and_summary(
        texture, analyse_tool, tmp_path, dtype, raw_type, sigma, passes):
    """The same settings by the command line and in memory: the same
    coherency map, and the same summary over an interior that shrinks with
    the passes and the kernel."""
    tifffile = pytest.importorskip("tifffile")
    vol = texture.astype(dtype)
    if raw_type == "u16":
        vol = vol * 250 + np.arange(37, dtype=dtype)[:, None]
    if raw_type == "f32":
        vol = vol / np.float32(7.3) + np.float32(0.01) * np.arange(45, dtype=dtype)
    z, h, w = vol.shape
    raw = tmp_path / f"texture-{w}-{h}-{z}.raw"
    raw.write_bytes(vol.tobytes())
    out = tmp_path / "out"
    subprocess.run([analyse_tool, "--volume", "-q", "-w", "8", f"--raw-type={raw_type}",
                    f"--gradient-sigma={sigma}", f"--window-passes={passes}",
                    "--outputs=coherency", "-o", str(out), str(raw)],
                   check=True, capture_output=True)
    with open(out / "summary.csv", newline="") as f:
        row = next(csv.DictReader(f))
    assert row["status"] == "ok"
    assert (float(row["gradient_sigma"]), int(row["window_passes"])) == (sigma, passes)
    r = strialis.orientation(vol, 8, outputs=strialis.VOLUME_MAPS, gradient_sigma=sigma,
                             window_passes=passes)
    assert (r.gradient_sigma, r.window_passes) == (sigma, passes)
    with tifffile.TiffFile(out / f"{raw.stem}.coherency.tif") as tif:
        assert same_bits(tif.asarray(), r.coherency.astype(np.float32))
    s = strialis.summary(r)
    assert [_csv_fixed(s.polar_deg, 3), _csv_fixed(s.azimuth_deg, 3),
            _csv_fixed(s.order_parameter, 4), _csv_fixed(s.mean_coherency, 4)] == [
        row["dominant_polar_deg"], row["dominant_azimuth_deg"], row["order_parameter"],
        row["mean_coherency"]]
    # The interior of one pass of central differences is wider: other figures.
    plain = strialis.OrientationResult(dict(r), 8, False, mode="fibre", spacing=(1, 1, 1))
    assert strialis.summary(plain) != s
    # Scale and passes change the field itself.
    assert not np.array_equal(strialis.orientation(vol, 8, **CLASSIC).coherency, r.coherency)


@pytest.mark.parametrize(
    "maps, error, words",
    [
        ({"vx": np.zeros((2, 3, 4)), "vz": np.zeros((2, 3, 4))}, ValueError, "vy, coherency"),
        ({k: np.zeros((2, 3, 4)) for k in ("vx", "vy", "vz")} | {"coherency": np.zeros((2, 3, 5))},
         ValueError, "one shape"),
        ({k: np.zeros((2, 3, 4)) for k in ("vx", "vy", "coherency")} |
         {"vz": np.zeros((2, 3, 4), np.float32)}, TypeError, "float64"),
        ({k: np.zeros((3, 4)) for k in ("vx", "vy", "vz", "coherency")}, ValueError, "3D"),
    ],
)
def test_volume_summary_refuses_what_it_cannot_summarise(maps, error, words):
    with pytest.raises(error, match=words):
        strialis.summary(maps)


# ---- Memory -------------------------------------------------------------------

MEMORY_SCRIPT = r"""
import json, resource, sys, tracemalloc
import numpy as np
import strialis

if sys.argv[1] == "contiguous":
    vol = np.zeros((256, 256, 256), np.uint16)
else:  # every other column of a larger array: read a slice at a time all the same
    vol = np.zeros((256, 256, 512), np.uint16)[..., ::2]
vol[:, :, ::5] = 200
strialis.orientation(vol[:8, :32, :32], outputs=["vz"], workers=2)  # load everything once
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
tracemalloc.start()
r = strialis.orientation(vol, outputs=["vz"], workers=2)
_, peak = tracemalloc.get_traced_memory()
tracemalloc.stop()
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
print(json.dumps({"outputs": r.vz.nbytes, "traced_peak": peak, "rss_growth": after - before}))
"""


@pytest.mark.parametrize("layout", ["contiguous", "columns apart"])
def test_a_256_cube_costs_its_outputs_and_the_engine(layout):
    # With the default scale and two passes the engine holds a ring of the
    # slab + 2 x 2 rz + 2 + 4 input slices (128 KiB each here), the sums of
    # one slice at each pass and the seven maps of a few slices: 30 MiB
    # measured (16 to 19 for one pass of central differences). A copy of the
    # 32 MiB volume would not fit in the slack.
    run = subprocess.run([sys.executable, "-c", MEMORY_SCRIPT, layout], capture_output=True,
                         text=True, check=True)
    m = json.loads(run.stdout)
    assert m["outputs"] == 256**3 * 8
    assert m["outputs"] <= m["traced_peak"] <= m["outputs"] + (64 << 10)
    assert m["rss_growth"] <= m["outputs"] + (36 << 20)


# ---- Ctrl-C -------------------------------------------------------------------


def test_ctrl_c_stops_a_volume_between_slices():
    # As for images: the engine's poll runs the handler while the compiled
    # call is inside, in the Python frame that made the call. Polls come every
    # 16 slices of 256 x 256 here: 96 slices leave a helper slow to wake on a
    # loaded machine several chances.
    vol = np.tile(textured((24, 256, 256)), (4, 1, 1))
    small = vol[:8, :40, :40]
    handled, nested = interrupt_inside(
        _core.orientation_3d,
        lambda: strialis.orientation(vol, 12, outputs=["coherency"], workers=1),
        # A nested analysis on the interrupted thread has its own buffers.
        lambda: strialis.orientation(small, 12, outputs=["coherency"], workers=1))
    assert handled == [(True, "_volume")]
    fresh = strialis.orientation(small.copy(), 12, outputs=["coherency"]).coherency
    assert same_bits(nested.coherency, fresh)


try:
    import dask.array as da
except ImportError:  # the package works without dask; these tests need it
    da = None

dask_tests = pytest.mark.skipif(da is None, reason="dask is not installed")

# Chunkings of a (19, 37, 45) volume: even, uneven, and chunks thinner than
# the margin (radius + 1), which are merged with their neighbours.
VOLUME_CHUNKS = {
    "even": (7, 13, 15),
    "uneven": ((5, 9, 5), (20, 17), (11, 30, 4)),
    "thin": (2, 3, 15),
    "one block": -1,
}


@dask_tests
@pytest.mark.parametrize("chunks", list(VOLUME_CHUNKS))
@pytest.mark.parametrize(
    "dtype, window, mode, spacing",
    [
        ("uint8", 12, "fibre", (1, 1, 1)),
        ("uint16", 16, "membrane", (0.5, 0.5, 1.5)),
        ("float32", 8, "fibre", (1, 1, 1)),
    ],
)
def test_dask_volumes_give_the_in_memory_bits(texture, chunks, dtype, window, mode, spacing):
    vol = texture.astype(dtype)
    if dtype == "float32":  # fractional values: sums in a fixed order, not exact ones
        vol = vol / np.float32(7.3) + np.float32(0.01) * np.arange(45, dtype=np.float32)
    if dtype == "uint16":
        vol = vol * 250 + np.arange(37, dtype=np.uint16)[:, None]
    expected = strialis.orientation(vol, window, outputs=strialis.VOLUME_MAPS, mode=mode,
                                    spacing=spacing)
    result = strialis.dask.orientation(da.from_array(vol, chunks=VOLUME_CHUNKS[chunks]), window,
                               outputs=strialis.VOLUME_MAPS, mode=mode, spacing=spacing)
    assert result.mode == mode
    computed = da.compute(*result.values(), scheduler="threads")
    for name, m in zip(result, computed):
        assert same_bits(m, expected[name]), name
    margins = [r + 1 for r in reversed(_core.volume_radius(window, *spacing))]
    for axis, sizes in enumerate(result["vx"].chunks):
        assert len(sizes) == 1 or min(sizes) >= margins[axis]


@dask_tests
@pytest.mark.parametrize("chunks", list(VOLUME_CHUNKS))
@pytest.mark.parametrize(
    "dtype, sigma, passes, spacing",
    [
        ("uint8", 1, 2, (1, 1, 1)),
        ("uint16", 1.3, 3, (0.5, 0.5, 1.5)),
        ("float32", 0.8, 2, (1, 1, 1)),
    ],
)
def test_dask_volumes_with_scale_and_passes_give_the_in_memory_bits(texture, chunks, dtype, sigma,
                                                                     passes, spacing):
    vol = texture.astype(dtype)
    if dtype == "float32":
        vol = vol / np.float32(7.3) + np.float32(0.01) * np.arange(45, dtype=np.float32)
    if dtype == "uint16":
        vol = vol * 250 + np.arange(37, dtype=np.uint16)[:, None]
    kwargs = dict(outputs=strialis.VOLUME_MAPS, spacing=spacing, gradient_sigma=sigma,
                  window_passes=passes)
    expected = strialis.orientation(vol, 8, **kwargs)
    result = strialis.dask.orientation(da.from_array(vol, chunks=VOLUME_CHUNKS[chunks]), 8,
                                       **kwargs)
    assert (result.gradient_sigma, result.window_passes) == (sigma, passes)
    computed = da.compute(*result.values(), scheduler="threads")
    for name, m in zip(result, computed):
        assert same_bits(m, expected[name]), name
    # The margins are the reach, wider than one pass of central differences.
    reach = list(reversed(_core.volume_reach(8, *spacing, sigma, passes)))
    radius = list(reversed(_core.volume_radius(8, *spacing)))
    assert all(m > r + 1 for m, r in zip(reach, radius))
    for axis, sizes in enumerate(result["vx"].chunks):
        assert len(sizes) == 1 or min(sizes) >= reach[axis]


@dask_tests
def test_dask_volume_blocks_need_their_margins(texture):
    # Without margins every block face would show: the test volume is one
    # where context matters.
    whole = strialis.orientation(texture, 12).vx
    naive = da.from_array(texture, chunks=(10, 20, 20)).map_blocks(
        lambda b: strialis.orientation(b, 12).vx, dtype=np.float64).compute(scheduler="sync")
    assert not np.array_equal(naive, whole)
    r = strialis.dask.orientation(da.from_array(texture, chunks=(10, 20, 20)), 12)
    assert list(r) == list(strialis.DEFAULT_VOLUME_OUTPUTS)
    assert same_bits(r.vx.compute(scheduler="sync"), whole)


@dask_tests
@pytest.mark.parametrize(
    "kwargs, error, words",
    [
        ({"deviation": True}, ValueError, "2D images"),
        ({"mode": "sheet"}, ValueError, "membrane"),
        ({"spacing": (1, 1, 0)}, ValueError, "above 0"),
        ({"outputs": ["confidence"]}, ValueError, "unknown map"),
        ({"gradient_sigma": 4}, ValueError, "0 to 3"),
        ({"window_passes": 0}, ValueError, "1 to 4"),
    ],
)
def test_dask_volume_arguments_are_refused_before_any_work(kwargs, error, words):
    with pytest.raises(error, match=words):
        strialis.dask.orientation(da.zeros((6, 8, 8), dtype=np.uint8, chunks=3), **kwargs)


@dask_tests
def test_dask_nan_voxels_fail_the_computation(texture):
    vol = texture.astype(np.float32)
    vol[9, 20, 20] = np.nan
    r = strialis.dask.orientation(da.from_array(vol, chunks=10))
    with pytest.raises(ValueError, match="NaN"):
        r.vx.compute(scheduler="sync")
