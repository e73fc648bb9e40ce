"""The accuracy benchmark's phantoms (bench/phantoms.py): their truth must be
right before any error measured against it means anything. Two estimators
that share no code, strialis and scikit-image's structure tensor, recover it
on noiseless phantoms; the geometry keeps its promises (directions in range,
gaps, real crossings); the noise is what was asked for; everything is
reproducible from the seed."""

import itertools
import os
import pathlib
import sys

import numpy as np
import pytest

import strialis

_SOURCE = pathlib.Path(os.environ.get("STRIALIS_SOURCE_DIR",
                                      pathlib.Path(__file__).resolve().parents[2]))
sys.path.insert(0, str(_SOURCE / "bench"))
import phantoms  # noqa: E402


def _skimage_direction(image, rho):
    """The eigenvector of the smallest eigenvalue of scikit-image's structure
    tensor, in (x, y[, z]) order."""
    from skimage.feature import structure_tensor

    parts = structure_tensor(image.astype(np.float64), sigma=rho, mode="nearest", order="rc")
    n = image.ndim
    m = np.empty(image.shape + (n, n))
    for comp, (i, j) in zip(parts, itertools.combinations_with_replacement(range(n), 2)):
        m[..., i, j] = comp
        m[..., j, i] = comp
    return np.linalg.eigh(m)[1][..., :, 0][..., ::-1]


def _strialis_direction(image, window):
    if image.ndim == 2:
        theta = strialis.orientation(image, window, outputs=("orientation",))["orientation"]
        return np.stack([np.cos(theta), -np.sin(theta)], axis=-1)
    r = strialis.orientation(image, window)
    return np.stack([r["vx"], r["vy"], r["vz"]], axis=-1)


def _distance_to_line(shape, point, direction):
    grids = np.meshgrid(*(np.arange(n, dtype=np.float64) for n in shape), indexing="ij")
    rel = np.stack(grids[::-1], axis=-1) - point  # (x, y[, z])
    along = rel @ direction
    return np.sqrt(np.maximum(np.sum(rel * rel, axis=-1) - along ** 2, 0))


def test_angular_error_is_axial_and_in_degrees():
    truth = np.array([[1.0, 0, 0]] * 5)
    est = np.array([[-2.0, 0, 0],  # the same axis, the other way and longer
                    [0, 1.0, 0],  # across
                    [1.0, 1.0, 0],  # 45 degrees
                    [-1.0, 0, np.sqrt(3)],  # 60 degrees from the axis, pointing back
                    [0, 0, 0]])  # no direction at all counts as the worst
    np.testing.assert_allclose(phantoms.angular_error(est, truth), [0, 90, 45, 60, 90],
                               atol=1e-6)


@pytest.mark.parametrize("angle", [0, 30, 75, 120, 160])
def test_a_noiseless_bar_runs_at_its_angle(angle):
    """A bar of known angle, read through the maps' up-positive angle: a
    mistake in either convention errs by tens of degrees at these angles."""
    ph = phantoms.line(shape=(96, 96), angle=angle, width=8)
    d = _distance_to_line(ph.image.shape, np.array([47.5, 47.5]),
                          phantoms.line_direction(angle))
    np.testing.assert_array_equal(ph.trusted, d < 4 - 1.5)
    # 60 outside, 200 inside, the covered fraction of the edge pixels between.
    expected = 60 + 140 * np.clip(4.5 - d, 0, 1)
    assert np.abs(ph.image - expected).max() <= 0.5 + 1e-9
    np.testing.assert_allclose(np.abs(ph.direction[ph.trusted] @ phantoms.line_direction(angle)),
                               1, atol=1e-6)
    # scikit-image's Sobel derivatives are nearly isotropic; strialis' central
    # differences pull sharp edges up to ~4.5 degrees towards the diagonals.
    assert phantoms.error_stats(_skimage_direction(ph.image, 2), ph)["p90"] < 2
    assert phantoms.error_stats(_strialis_direction(ph.image, 16), ph)["p90"] < 6
    # The generators' angles are the maps' angles.
    theta = strialis.orientation(ph.image, 16, outputs=("orientation",))["orientation"]
    off = (np.degrees(theta[ph.trusted]) - angle + 90) % 180 - 90
    assert abs(np.median(off)) < 5


def test_fibres_keep_their_ranges_and_gaps_and_are_recovered():
    ph = phantoms.fibres((40, 48, 56), count=5, radii=(4, 6), noise=0, seed=3)
    tubes = ph.params["fibres"]
    assert len(tubes) == 5
    dists = []
    for point, direction, radius in tubes:
        d = np.array(direction)
        polar = np.degrees(np.arccos(d[2]))
        azimuth = np.degrees(np.arctan2(d[1], d[0]))
        assert 0 <= polar <= 45 and -45 <= azimuth <= 45 and 4 <= radius <= 6
        dists.append(_distance_to_line(ph.image.shape, np.array(point), d))
    # Surfaces at least the gap apart inside the volume: no voxel is within
    # reach of two fibres.
    near = sum((dist < r + 1.0).astype(int) for dist, (_, _, r) in zip(dists, tubes))
    assert near.max() == 1
    owner = np.argmin([dist - r for dist, (_, _, r) in zip(dists, tubes)], axis=0)
    depth = np.min([dist - r for dist, (_, _, r) in zip(dists, tubes)], axis=0)
    np.testing.assert_array_equal(ph.trusted, depth < -1.5)
    truth = np.array([t[1] for t in tubes])[owner]
    np.testing.assert_allclose(ph.direction[ph.trusted], truth[ph.trusted], atol=1e-6)
    assert np.all(ph.image[depth < -0.5] == 200) and np.all(ph.image[depth > 0.5] == 60)
    assert phantoms.error_stats(_skimage_direction(ph.image, 2), ph)["median"] < 2
    assert phantoms.error_stats(_strialis_direction(ph.image, 16), ph)["median"] < 6


def test_crossing_pairs_cross_and_their_crossings_are_not_trusted():
    ph = phantoms.fibres((48, 48, 48), count=4, radii=(4, 6), noise=0, seed=1, crossing=True)
    tubes = ph.params["fibres"]
    dists = [_distance_to_line(ph.image.shape, np.array(p), np.array(d)) for p, d, _ in tubes]
    for k in (0, 2):
        (_, d1, r1), (_, d2, r2) = tubes[k], tubes[k + 1]
        assert np.degrees(np.arccos(abs(np.dot(d1, d2)))) >= 30
        both = (dists[k] < r1 - 1.5) & (dists[k + 1] < r2 - 1.5)
        assert both.sum() > 50  # they do cross, inside the volume
        assert not ph.trusted[both].any()
        # Near the crossing but deep in one fibre alone, the truth is that fibre's.
        alone = (dists[k] < r1 - 1.5) & (dists[k + 1] > r2 + 1.5) & (dists[k + 1] < r2 + 4)
        assert alone.sum() > 50 and ph.trusted[alone].all()
        np.testing.assert_allclose(ph.direction[alone], np.broadcast_to(d1, (alone.sum(), 3)),
                                   atol=1e-6)


def test_helix_tangent_is_known_and_recovered():
    ph = phantoms.helix((48, 64, 64), count=2, radius=5, helix_radius=14, tilt=40, noise=0)
    v = ph.direction[ph.trusted].astype(np.float64)
    assert len(v) > 2000
    np.testing.assert_allclose(np.linalg.norm(v, axis=1), 1, atol=1e-6)
    # A helix about z keeps its tangent at the tilt from z.
    np.testing.assert_allclose(np.abs(v[:, 2]), np.cos(np.radians(40)), atol=1e-5)
    # The nearest point of either strand, found by brute force on a fine
    # sampling of the curve, for voxels in and around the tubes.
    p = ph.params
    t = np.linspace(-3, 3, 60001)
    curves = [np.stack([p["centre"][0] + 14 * np.cos(t + phase),
                        p["centre"][1] + 14 * np.sin(t + phase), p["z0"] + p["rise"] * t], -1)
              for phase in p["phases"]]
    tangents = [np.gradient(c, axis=0) for c in curves]
    rng = np.random.default_rng(0)
    zyx = np.argwhere(ph.image > 60)
    for z, y, x in zyx[rng.choice(len(zyx), 150, replace=False)]:
        best = min((np.linalg.norm(c - [x, y, z], axis=1).min(), k) for k, c in enumerate(curves))
        i = np.linalg.norm(curves[best[1]] - [x, y, z], axis=1).argmin()
        if abs(best[0] - 3.5) > 0.01:
            assert ph.trusted[z, y, x] == (best[0] < 3.5)
        if ph.trusted[z, y, x]:
            tan = tangents[best[1]][i] / np.linalg.norm(tangents[best[1]][i])
            assert abs(abs(tan @ ph.direction[z, y, x]) - 1) < 1e-6
    assert phantoms.error_stats(_skimage_direction(ph.image, 1.5), ph)["median"] < 2.5


def test_seed_and_noise():
    a = phantoms.lines((128, 128), count=5, noise=12, seed=4)
    b = phantoms.lines((128, 128), count=5, noise=12, seed=4)
    clean = phantoms.lines((128, 128), count=5, noise=0, seed=4)
    other = phantoms.lines((128, 128), count=5, noise=12, seed=5)
    assert a.image.tobytes() == b.image.tobytes()
    # The noise level changes the grey levels, not the geometry.
    np.testing.assert_array_equal(a.trusted, clean.trusted)
    np.testing.assert_array_equal(a.direction, clean.direction)
    assert not np.array_equal(a.trusted, other.trusted)
    diff = a.image.astype(np.float64) - clean.image
    assert abs(diff.mean()) < 0.3 and abs(diff.std() - 12) < 0.5
    assert a.image.dtype == np.uint8 and a.direction.dtype == np.float32
