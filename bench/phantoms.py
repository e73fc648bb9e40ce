"""Synthetic images and volumes whose local direction is known everywhere, to
measure how accurately an orientation field finds it.

Every generator returns a Phantom: the 8-bit grey levels, the true direction
at every pixel or voxel and the mask of where that truth can be trusted. The
grey levels are those of a scan of fibres: background 60, fibres 200, the
edges partial-volume mixtures (the covered fraction of a pixel is taken from
its distance to the axis, a one-pixel linear ramp centred on the surface),
then Gaussian noise, rounded and clipped to 0-255.

Conventions. Arrays are indexed [y, x] and [z, y, x], x along a row, y down
the rows, z along the slices, as strialis and numpy show them. Directions are
unit vectors in (x, y) or (x, y, z) order, the order of strialis' vx, vy, vz,
whatever the arrays' axis order. Angles given to the generators follow the
maps' conventions: in 2D counter-clockwise from +x with up positive, so a line
at angle a runs along (cos a, -sin a) in image axes; in 3D polar from +z and
azimuth from +x towards +y.

The truth is trusted where one structure alone decides it: more than `margin`
(1.5 by default) inside one fibre or line and more than `margin` outside the
surface of every other. Crossings and the grey ramp at the surfaces, where the
"right" answer is a matter of definition, are left out.

Everything is seeded and deterministic. The geometry and the noise come from
separate streams of the seed, and the noise is one standard normal field
scaled by the noise sigma: the same seed at two noise levels gives the same
fibres under the same noise pattern, so that error curves against noise are
not jagged by different draws. numpy only.
"""

from dataclasses import dataclass, field

import numpy as np

BACKGROUND = 60.0
FOREGROUND = 200.0
MARGIN = 1.5


@dataclass
class Phantom:
    """image: uint8 [y, x] or [z, y, x]; direction: float32 of image.shape +
    (ndim,), the unit direction (x, y[, z]) where trusted and 0 elsewhere;
    trusted: bool of image.shape."""

    name: str
    image: np.ndarray
    direction: np.ndarray
    trusted: np.ndarray
    noise: float
    params: dict = field(default_factory=dict)

    @property
    def ndim(self):
        return self.image.ndim

    def describe(self):
        shape = "x".join(str(n) for n in self.image.shape[::-1])
        return (f"{self.name} {shape}, noise {self.noise:g}, "
                f"{int(self.trusted.sum())} trusted of {self.image.size}")


# --- Error measure -----------------------------------------------------------

def angular_error(estimate, truth):
    """Degrees between two fields of axial directions, 0 to 90: v and -v are
    the same orientation. Both are (..., ndim) arrays in the same component
    order; the estimate need not be normalised, a zero vector counts as 90."""
    e = np.asarray(estimate, np.float64)
    t = np.asarray(truth, np.float64)
    dot = np.abs(np.sum(e * t, axis=-1))
    norm = np.sqrt(np.sum(e * e, axis=-1) * np.sum(t * t, axis=-1))
    cos = np.divide(dot, norm, out=np.zeros_like(dot), where=norm > 0)
    return np.degrees(np.arccos(np.clip(cos, 0.0, 1.0)))


def error_stats(estimate, phantom, border=0):
    """Median, mean and 90th percentile of the angular error (degrees) over the
    trusted pixels, leaving out `border` pixels along every face. The estimate
    is (..., ndim) in (x, y[, z]) order."""
    mask = trusted_inside(phantom.trusted, border)
    err = angular_error(estimate[mask], phantom.direction[mask])
    if err.size == 0:
        return {"median": float("nan"), "mean": float("nan"), "p90": float("nan"), "count": 0}
    return {"median": float(np.median(err)), "mean": float(err.mean()),
            "p90": float(np.percentile(err, 90)), "count": int(err.size)}


def trusted_inside(trusted, border):
    if border <= 0:
        return trusted
    mask = np.zeros_like(trusted)
    inner = tuple(slice(border, n - border) for n in trusted.shape)
    mask[inner] = trusted[inner]
    return mask


def unit(polar_deg, azimuth_deg):
    """The unit vector (x, y, z) at a polar angle from +z and an azimuth from
    +x towards +y."""
    p, a = np.radians(polar_deg), np.radians(azimuth_deg)
    return np.array([np.sin(p) * np.cos(a), np.sin(p) * np.sin(a), np.cos(p)])


def line_direction(angle_deg):
    """The unit vector (x, y) in image axes of a line at angle_deg,
    counter-clockwise from +x with up positive (y runs down)."""
    a = np.radians(angle_deg)
    return np.array([np.cos(a), -np.sin(a)])


# --- Rendering ---------------------------------------------------------------

class _Straight:
    """A straight tube (3D) or bar (2D) of a given radius (half width) through
    `point` along the unit `direction`, both in (x, y[, z]) order."""

    def __init__(self, point, direction, radius):
        self.point = np.asarray(point, np.float64)
        self.direction = np.asarray(direction, np.float64)
        self.radius = float(radius)

    def distance(self, coords):
        """Distance to the axis and the direction there, for coordinates in
        (x, y[, z]) order, each broadcastable to the chunk's shape."""
        rel = [c - p for c, p in zip(coords, self.point)]
        along = sum(r * d for r, d in zip(rel, self.direction))
        sq = sum(r * r for r in rel) - along * along
        return np.sqrt(np.maximum(sq, 0.0)), self.direction

    def segment(self, shape_xyz):
        """The ends of the axis within reach of the box (the box grown by the
        radius and a margin), or None when the axis misses it: what a
        clearance test between tubes needs."""
        lo, hi = -np.inf, np.inf
        grow = self.radius + 2 * MARGIN
        for p, d, n in zip(self.point, self.direction, shape_xyz):
            a, b = -grow, n - 1 + grow
            if abs(d) < 1e-12:
                if not a <= p <= b:
                    return None
                continue
            t0, t1 = sorted(((a - p) / d, (b - p) / d))
            lo, hi = max(lo, t0), min(hi, t1)
        if hi <= lo:
            return None
        return self.point + lo * self.direction, self.point + hi * self.direction


class _Helix:
    """A tube of radius `radius` around a helix whose axis runs along z
    through (cx, cy): h(t) = (cx + R cos t, cy + R sin t, z0 + c t), c the
    rise per radian."""

    def __init__(self, centre, helix_radius, rise, radius, z0=0.0, phase=0.0):
        self.cx, self.cy = map(float, centre)
        self.R = float(helix_radius)
        self.c = float(rise)
        self.radius = float(radius)
        self.z0 = float(z0)
        self.phase = float(phase)

    def point(self, t):
        a = t + self.phase
        return self.cx + self.R * np.cos(a), self.cy + self.R * np.sin(a), self.z0 + self.c * t

    def tangent(self, t):
        a = t + self.phase
        n = np.hypot(self.R, self.c)
        return (-self.R * np.sin(a) / n, self.R * np.cos(a) / n, np.full_like(a, self.c / n))

    def distance(self, coords):
        """Distance to the nearest point of the helix and the tangent there.
        The nearest parameter is searched on a grid around each voxel's own
        height, then polished by Newton steps on the squared distance."""
        x, y, z = (np.asarray(c, np.float64) for c in coords)
        x, y, z = np.broadcast_arrays(x, y, z)
        reach = self.radius + 3.0
        # Parameters whose point lies within `reach` in height of the voxel.
        t_mid = (z - self.z0) / self.c
        half = reach / abs(self.c)
        steps = np.linspace(-half, half, max(9, int(np.ceil(2 * half / 0.02)) + 1))
        best_t = np.empty(x.shape)
        best_d = np.full(x.shape, np.inf)
        for s in steps:
            t = t_mid + s
            px, py, pz = self.point(t)
            d = (x - px) ** 2 + (y - py) ** 2 + (z - pz) ** 2
            closer = d < best_d
            best_d = np.where(closer, d, best_d)
            best_t = np.where(closer, t, best_t)
        t = best_t
        for _ in range(4):
            a = t + self.phase
            px, py, pz = self.point(t)
            dx, dy, dz = x - px, y - py, z - pz
            # f(t) = |p - h(t)|^2 / 2: f' = -(p - h).h', f'' = |h'|^2 - (p - h).h''.
            hx, hy = -self.R * np.sin(a), self.R * np.cos(a)
            gx, gy = -self.R * np.cos(a), -self.R * np.sin(a)
            f1 = -(dx * hx + dy * hy + dz * self.c)
            f2 = self.R ** 2 + self.c ** 2 - (dx * gx + dy * gy)
            t = t - np.divide(f1, f2, out=np.zeros_like(f1), where=f2 > 0)
        px, py, pz = self.point(t)
        dist = np.sqrt((x - px) ** 2 + (y - py) ** 2 + (z - pz) ** 2)
        # A voxel whose nearest point is out of the searched heights is far
        # from the tube anyway; keep it far.
        dist = np.where(np.abs(pz - z) <= reach + self.radius, dist, np.inf)
        return dist, np.stack(self.tangent(t), axis=-1)


def _render(name, shape, tubes, noise, seed, margin, params, chunk=8):
    """Grey levels, directions and trusted mask of a set of tubes (or bars),
    made a few slices (rows) at a time to keep memory near the outputs'."""
    ndim = len(shape)
    image = np.empty(shape, np.uint8)
    direction = np.zeros(shape + (ndim,), np.float32)
    trusted = np.zeros(shape, bool)
    noise_rng = np.random.default_rng([seed, 1])
    for lo in range(0, shape[0], chunk):
        hi = min(shape[0], lo + chunk)
        sub = (hi - lo,) + tuple(shape[1:])
        # Open grids in (x, y[, z]) order for the chunk [lo:hi] of axis 0.
        grids = np.ogrid[tuple(slice(0, n) for n in sub)]
        grids[0] = grids[0] + lo
        coords = [g.astype(np.float64) for g in grids[::-1]]
        cover = np.zeros(sub)
        inside = np.zeros(sub, np.int32)
        near = np.zeros(sub, np.int32)
        truth = np.zeros(sub + (ndim,))
        for tube in tubes:
            dist, along = tube.distance(coords)
            dist = np.broadcast_to(dist, sub)
            cover = np.maximum(cover, np.clip(tube.radius + 0.5 - dist, 0.0, 1.0))
            deep = dist < tube.radius - margin
            inside += deep
            near += dist < tube.radius + margin
            along = np.broadcast_to(along, sub + (ndim,))
            truth[deep] = along[deep]
        grey = BACKGROUND + (FOREGROUND - BACKGROUND) * cover
        if noise:
            grey = grey + noise * noise_rng.standard_normal(sub)
        image[lo:hi] = np.clip(np.rint(grey), 0, 255).astype(np.uint8)
        ok = (inside == 1) & (near == 1)
        trusted[lo:hi] = ok
        direction[lo:hi][ok] = truth[ok]
    return Phantom(name, image, direction, trusted, float(noise), params)


def _clearance(a, b, shape_xyz):
    """The smallest distance between the two tubes' axes inside the box."""
    sa, sb = a.segment(shape_xyz), b.segment(shape_xyz)
    if sa is None or sb is None:
        return np.inf
    return _segment_distance(*sa, *sb)


def _segment_distance(p1, q1, p2, q2):
    """Closest distance between segments p1q1 and p2q2: the minimum of the
    convex |s u - t v + w|^2 over the unit square, found on the interior
    stationary point or else on the four edges."""
    u, v, w = q1 - p1, q2 - p2, p1 - p2
    a, b, c, d, e = u @ u, u @ v, v @ v, u @ w, v @ w
    candidates = []
    den = a * c - b * b
    if den > 1e-12 * a * c:
        s, t = (b * e - c * d) / den, (a * e - b * d) / den
        if 0 <= s <= 1 and 0 <= t <= 1:
            candidates.append((s, t))
    for s in (0.0, 1.0):  # t minimises for a fixed s, clamped
        candidates.append((s, min(1.0, max(0.0, (b * s + e) / c))))
    for t in (0.0, 1.0):
        candidates.append((min(1.0, max(0.0, (b * t - d) / a)), t))
    return min(float(np.linalg.norm(s * u - t * v + w)) for s, t in candidates)


def _angle_between(u, v):
    return float(np.degrees(np.arccos(min(1.0, abs(float(np.dot(u, v)))))))


# --- 3D ----------------------------------------------------------------------

def fibres(shape=(96, 96, 96), count=16, radii=(4, 8), polar=(0, 45), azimuth=(-45, 45),
           noise=12, seed=0, crossing=False, crossing_angle=30, gap=2.0, margin=MARGIN,
           tries=4000):
    """Straight cylinders of radius uniform in `radii` (voxels) and direction
    uniform in the polar and azimuth ranges (degrees), each through a random
    point of the middle slice's central area, kept `gap` voxels apart surface
    to surface. shape is (Z, Y, X).

    With crossing=True they come in pairs that cross: the second of a pair
    goes through a random point of the first's axis, at least
    `crossing_angle` degrees away from it (pairs still keep their gap from
    the other pairs). Raises ValueError when the fibres do not fit."""
    rng = np.random.default_rng([seed, 0])
    shape = tuple(int(n) for n in shape)
    shape_xyz = shape[::-1]
    centre = (np.array(shape_xyz, np.float64) - 1) / 2
    tubes, partners = [], []
    while len(tubes) < count:
        for _ in range(tries):
            r = rng.uniform(*radii)
            d = unit(rng.uniform(*polar), rng.uniform(*azimuth))
            partner = None
            if crossing and len(tubes) % 2 == 1:
                partner = tubes[-1]
                if _angle_between(d, partner.direction) < crossing_angle:
                    continue
                # Where the first's axis lies well inside the volume.
                foot = partner.point + np.dot(centre - partner.point,
                                              partner.direction) * partner.direction
                p = foot + rng.uniform(-0.25, 0.25) * min(shape_xyz) * partner.direction
            else:
                p = centre.copy()
                p[:2] = rng.uniform(0.1, 0.9, 2) * (np.array(shape_xyz[:2]) - 1)
            tube = _Straight(p, d, r)
            if tube.segment(shape_xyz) is None:
                continue
            if all(other is partner
                   or _clearance(tube, other, shape_xyz) > tube.radius + other.radius + gap
                   for other in tubes):
                break
        else:
            raise ValueError(f"only {len(tubes)} of {count} fibres fit in {shape_xyz} "
                             f"with radii {radii} and gap {gap}: ask for fewer or thinner ones")
        tubes.append(tube)
        partners.append(partner)
    params = {"count": count, "radii": radii, "polar": polar, "azimuth": azimuth,
              "crossing": crossing, "seed": seed,
              "fibres": [(t.point.tolist(), t.direction.tolist(), t.radius) for t in tubes]}
    name = "3D crossing fibres" if crossing else "3D fibres"
    return _render(name, shape, tubes, noise, seed, margin, params)


def helix(shape=(96, 96, 96), count=2, radius=6, helix_radius=14, tilt=35, noise=12, seed=0,
          margin=MARGIN):
    """`count` tubes of radius `radius` wound round the volume's central z
    axis, `helix_radius` voxels from it, their phases evenly apart (a double
    helix by default), the tangent `tilt` degrees from +z: curved fibres whose
    curvature radius is helix_radius / sin(tilt)^2 (43 voxels by default).
    The first phase is drawn from the seed.

    The default tilt is not 45 degrees on purpose: there every tangent lies
    near a diagonal of the voxel grid, where a gradient's direction errors
    cancel by symmetry, and the helix would flatter central differences."""
    rng = np.random.default_rng([seed, 0])
    shape = tuple(int(n) for n in shape)
    z, y, x = ((n - 1) / 2 for n in shape)
    rise = helix_radius / np.tan(np.radians(tilt))
    phase = rng.uniform(0, 2 * np.pi)
    tubes = [_Helix((x, y), helix_radius, rise, radius, z0=z, phase=phase + 2 * np.pi * k / count)
             for k in range(count)]
    params = {"count": count, "radius": radius, "helix_radius": helix_radius, "tilt": tilt,
              "seed": seed, "centre": (x, y), "z0": z, "rise": rise,
              "phases": [t.phase for t in tubes]}
    return _render("3D helix", shape, tubes, noise, seed, margin, params, chunk=4)


def fibre(shape=(48, 48, 48), polar=30, azimuth=20, radius=6, noise=0, seed=0,
          margin=MARGIN):
    """One straight cylinder through the centre: the simplest check of a
    method and of the conventions."""
    shape = tuple(int(n) for n in shape)
    centre = (np.array(shape[::-1], np.float64) - 1) / 2
    tube = _Straight(centre, unit(polar, azimuth), radius)
    params = {"polar": polar, "azimuth": azimuth, "radius": radius}
    return _render("3D single fibre", shape, [tube], noise, seed, margin, params)


# --- 2D ----------------------------------------------------------------------

def lines(shape=(512, 512), count=12, widths=(4, 10), noise=25, seed=0, margin=MARGIN):
    """Straight bars across the whole image, of width uniform in `widths`
    (pixels), at angles spread evenly over 0-180 degrees with a random
    jitter each, through random points of the central area: they cross one
    another. shape is (H, W)."""
    rng = np.random.default_rng([seed, 0])
    shape = tuple(int(n) for n in shape)
    size = np.array(shape[::-1], np.float64) - 1
    angles = (np.arange(count) + rng.uniform(0, 1, count)) * 180.0 / count
    rng.shuffle(angles)
    bars = []
    for a in angles:
        p = rng.uniform(0.15, 0.85, 2) * size
        bars.append(_Straight(p, line_direction(a), rng.uniform(*widths) / 2))
    params = {"count": count, "widths": widths, "seed": seed,
              "lines": [(b.point.tolist(), float(a), 2 * b.radius) for b, a in zip(bars, angles)]}
    return _render("2D lines", shape, bars, noise, seed, margin, params, chunk=64)


def line(shape=(128, 128), angle=30, width=8, noise=0, seed=0, margin=MARGIN):
    """One bar through the centre at `angle` degrees (counter-clockwise from
    +x, up positive): the check that a method's angles are read the right
    way round."""
    shape = tuple(int(n) for n in shape)
    centre = (np.array(shape[::-1], np.float64) - 1) / 2
    bar = _Straight(centre, line_direction(angle), width / 2)
    return _render("2D single line", shape, [bar], noise, seed, margin,
                   {"angle": angle, "width": width}, chunk=64)


GENERATORS = {"lines": lines, "fibres": fibres, "crossing": lambda **k: fibres(crossing=True, **k),
              "helix": helix}
