"""Local orientation fields of fibre and stripe images and volumes.

``strialis.orientation`` computes, for every pixel of a grey-level image, the
dominant direction of its structure and how clear that direction is: the maps
of the ``strialis`` plug-in and of ``strialis-analyse``, bit for bit, as numpy
arrays; for every voxel of a volume, the fibre axis or the sheet normal from
the 3D structure tensor. ``strialis.summary`` gives an image's dominant direction and order
parameter; ``read_fda``, ``write_fda``, ``read_raw_volume`` and ``read_cur``
read and write the toolkit's files; ``strialis.dask`` runs the analysis on
dask arrays.

Conventions: arrays are indexed ``[y, x]`` (``[z, y, x]`` for volumes), y
down the rows, x to the right, z along the slices. Angles of images are
radians; the ``polar`` and ``azimuth`` maps of volumes are degrees, as the
command-line tool writes them. The orientation map holds
θ', measured counter-clockwise from the horizontal with up positive, in
(0, π]: horizontal structure near 0 or π, vertical π/2, rising to the right
at 45° π/4. ``vx``, ``vy`` are the unit vector along the structure in image
axes (x right, y down), with ``vx >= 0``. A volume's ``vx``, ``vy``,
``vz`` are the unit vector in volume axes with ``vz >= 0``; ``polar`` is its
angle from +z in [0, 90], ``azimuth`` atan2(vy, vx) in (-180, 180].
"""

from __future__ import annotations

import errno
import math
import numbers
import operator
import os
import stat
from collections.abc import Iterable, Mapping
from dataclasses import dataclass
from typing import NamedTuple

import numpy as np

from . import _core

__version__: str = _core.__version__

#: Every map of a 2D analysis, in the order of the engine.
MAPS = ("orientation", "confidence", "coherency", "vx", "vy")
#: The maps ``orientation`` returns when ``outputs`` is not given.
DEFAULT_OUTPUTS = ("orientation", "confidence", "coherency")
#: Every map of a volume analysis, in the order of the engine.
VOLUME_MAPS = ("vx", "vy", "vz", "polar", "azimuth", "coherency", "energy")
#: The maps ``orientation`` returns for a volume when ``outputs`` is not
#: given: the direction as a vector and how clear it is.
DEFAULT_VOLUME_OUTPUTS = ("vx", "vy", "vz", "coherency")
#: The modes of a volume analysis.
VOLUME_MODES = ("fibre", "membrane")

# More threads than this is a mistake, not a wish; each one takes memory.
_MAX_WORKERS = 256


class OrientationResult(dict):
    """The maps of one analysis: a dict from map name to a float64 array of
    the image's shape, also readable as attributes (``result.orientation``).

    ``window`` and ``deviation`` record how the maps were made; for a
    volume also ``mode``, ``spacing`` (x, y, z), ``gradient_sigma`` and
    ``window_passes``, which are None for images.
    """

    window: int
    deviation: bool
    mode: str | None
    spacing: tuple[float, float, float] | None
    gradient_sigma: float | None
    window_passes: int | None

    def __init__(
        self,
        maps: Mapping[str, np.ndarray],
        window: int,
        deviation: bool,
        mode: str | None = None,
        spacing: tuple[float, float, float] | None = None,
        gradient_sigma: float | None = None,
        window_passes: int | None = None,
    ):
        super().__init__(maps)
        self.window = window
        self.deviation = deviation
        self.mode = mode
        self.spacing = spacing
        self.gradient_sigma = gradient_sigma
        self.window_passes = window_passes

    def __getattr__(self, name: str) -> np.ndarray:
        try:
            return self[name]
        except KeyError:
            raise AttributeError(
                f"no map {name!r} in this result (it holds {', '.join(self)})"
            ) from None

    def __repr__(self) -> str:
        shape = next(iter(self.values())).shape if self else ()
        volume = (
            ""
            if self.mode is None
            else f", mode={self.mode!r}, spacing={self.spacing}, "
            f"gradient_sigma={self.gradient_sigma}, window_passes={self.window_passes}"
        )
        return (
            f"OrientationResult(maps={list(self)}, shape={shape}, "
            f"window={self.window}, deviation={self.deviation}{volume})"
        )


class Summary(NamedTuple):
    """What ``strialis-analyse`` writes about an image in ``summary.csv``."""

    #: Degrees in (0, 180], counter-clockwise from the horizontal, up
    #: positive: the coherency-weighted mean of the doubled angles, halved.
    #: None when no pixel has any coherency.
    dominant_direction_deg: float | None
    #: Length of that mean: 0 (no preferred direction) to 1 (all alike).
    order_parameter: float
    #: The mean coherency over all pixels.
    mean_coherency: float


class VolumeSummary(NamedTuple):
    """The dominant direction and order of a volume's orientation maps."""

    #: The unit vector (vx, vy, vz), vz >= 0: the eigenvector of the largest
    #: eigenvalue of the coherency-weighted mean of v vᵀ over the voxels
    #: counted (see ``summary``). None when none of them has any coherency
    #: (and so are the angles).
    dominant_direction: tuple[float, float, float] | None
    #: Its angle from +z in degrees, [0, 90].
    polar_deg: float | None
    #: atan2(vy, vx) in degrees, (-180, 180].
    azimuth_deg: float | None
    #: (3 λ1 − 1) / 2 of that mean: 0 (directions spread evenly over the
    #: sphere) to 1 (all alike).
    order_parameter: float
    #: The mean coherency over the voxels counted.
    mean_coherency: float


def _is_dask(obj) -> bool:
    return type(obj).__module__.split(".")[0] == "dask"


def _as_image(image) -> np.ndarray:
    """The image as a numpy array, without a copy when it is one already or
    exposes its samples through the buffer protocol."""
    if _is_dask(image):
        raise TypeError("image is a dask array: use strialis.dask.orientation")
    try:
        a = np.asarray(image)
    except Exception as e:  # a ragged list, an object numpy cannot take
        raise TypeError(f"image must be an array of grey levels ({e})") from None
    return a


#: The sample types the engine reads, each at its own depth.
SAMPLE_TYPES = (np.dtype(np.uint8), np.dtype(np.uint16), np.dtype(np.float32))


def _engine_samples(a: np.ndarray) -> np.ndarray:
    """a itself when its samples are a type the engine reads in the machine's
    byte order; the same values in that order when only the order differs."""
    native = a.dtype.newbyteorder("=")
    if native not in SAMPLE_TYPES:
        raise TypeError(f"image samples must be uint8, uint16 or float32, not {a.dtype}")
    return a if a.dtype == native else a.astype(native)


def _check_window(window) -> int:
    if isinstance(window, bool):
        raise TypeError("window must be an integer, not a bool")
    try:
        w = operator.index(window)
    except TypeError:
        raise TypeError(f"window must be an integer, not {type(window).__name__}") from None
    if w < 2:
        raise ValueError(f"window must be at least 2, not {w}")
    return w


def _check_workers(workers) -> int:
    if isinstance(workers, bool):
        raise TypeError("workers must be an integer, not a bool")
    try:
        n = operator.index(workers)
    except TypeError:
        raise TypeError(f"workers must be an integer, not {type(workers).__name__}") from None
    if n < 0 or n > _MAX_WORKERS:
        raise ValueError(f"workers must be 0 (every core) to {_MAX_WORKERS}, not {n}")
    return n


# The engine's limits (kMaxGradientSigma, kMaxWindowPasses).
_MAX_GRADIENT_SIGMA = 3.0
_MAX_WINDOW_PASSES = 4


def _check_gradient_sigma(sigma, volume: bool) -> float:
    if sigma is None:
        return _core.DEFAULT_VOLUME_GRADIENT_SIGMA if volume else 0.0
    if isinstance(sigma, bool) or not isinstance(sigma, numbers.Real):
        raise TypeError(f"gradient_sigma must be a number, not {type(sigma).__name__}")
    s = float(sigma)
    if not 0 <= s <= _MAX_GRADIENT_SIGMA:
        raise ValueError(f"gradient_sigma must be a number from 0 to 3 (voxels), not {sigma!r}")
    return s


def _check_window_passes(passes, volume: bool) -> int:
    if passes is None:
        return _core.DEFAULT_VOLUME_WINDOW_PASSES if volume else 1
    if isinstance(passes, bool):
        raise TypeError("window_passes must be an integer, not a bool")
    try:
        p = operator.index(passes)
    except TypeError:
        raise TypeError(f"window_passes must be an integer, not {type(passes).__name__}") from None
    if not 1 <= p <= _MAX_WINDOW_PASSES:
        raise ValueError(f"window_passes must be a whole number from 1 to 4, not {p}")
    return p


def _check_mode(mode) -> str:
    if not isinstance(mode, str):
        raise TypeError(f"mode must be a str, not {type(mode).__name__}")
    if mode not in VOLUME_MODES:
        raise ValueError(f"mode must be 'fibre' or 'membrane', not {mode!r}")
    return mode


def _check_spacing(spacing) -> tuple[float, float, float]:
    """spacing as three positive finite floats (x, y, z)."""
    if isinstance(spacing, (str, bytes)) or not isinstance(spacing, Iterable):
        raise TypeError("spacing must be a sequence of three numbers (x, y, z)")
    values = list(spacing)
    if len(values) != 3:
        raise ValueError(f"spacing must hold three numbers (x, y, z), not {len(values)}")
    out = []
    for v in values:
        if isinstance(v, bool) or not isinstance(v, numbers.Real):
            raise TypeError(f"spacing must hold numbers, not {type(v).__name__}")
        f = float(v)
        if not (math.isfinite(f) and f > 0):
            raise ValueError(f"spacing must be finite and above 0, not {v!r}")
        out.append(f)
    return out[0], out[1], out[2]


# The largest window the engine takes; any larger one reaches past every side
# of an image or a volume alike.
_ENGINE_WINDOW = 2**31 - 1


@dataclass(frozen=True)
class _Request:
    """An analysis asked for, checked: what ``orientation`` and
    ``strialis.dask.orientation`` hand the engine, for images and volumes
    alike."""

    window: int  # as given; the result records it
    workers: int
    mode: str
    spacing: tuple[float, float, float]
    gradient_sigma: float
    window_passes: int
    deviation: bool
    volume: bool
    mask: int  # the engine's bit mask of the maps asked for
    names: tuple[str, ...]  # those maps, in the engine's order

    @property
    def kind(self) -> str:
        return "volume" if self.volume else "image"

    @property
    def engine_window(self) -> int:
        return min(self.window, _ENGINE_WINDOW)

    def result(self, maps) -> OrientationResult:
        """The result of the engine's maps, one per name."""
        maps = dict(zip(self.names, maps))
        if self.volume:
            return OrientationResult(maps, self.window, False, mode=self.mode,
                                     spacing=self.spacing, gradient_sigma=self.gradient_sigma,
                                     window_passes=self.window_passes)
        return OrientationResult(maps, self.window, self.deviation)


def _checked_request(a, window, workers, mode, spacing, outputs, deviation,
                     volume_deviation: str, gradient_sigma=None,
                     window_passes=None) -> _Request:
    """The checked request for an analysis of the array ``a`` (numpy or
    dask), a volume when ``a`` is 3D; colour images, mode, spacing, a
    gradient scale or passes given for an image, and deviation for a volume
    (``volume_deviation`` saying why) are refused."""
    w = _check_window(window)
    n = _check_workers(workers)
    mode = _check_mode(mode)
    sizes = _check_spacing(spacing)
    if _is_colour(a):
        raise ValueError(_COLOUR_HINT)
    volume = a.ndim == 3
    sigma = _check_gradient_sigma(gradient_sigma, volume)
    passes = _check_window_passes(window_passes, volume)
    if volume:
        if deviation:
            raise ValueError(volume_deviation)
        known, default = VOLUME_MAPS, DEFAULT_VOLUME_OUTPUTS
    else:
        if mode != "fibre" or sizes != (1.0, 1.0, 1.0):
            raise ValueError("mode and spacing are for volumes [z, y, x]; this is a 2D image")
        if sigma != 0 or passes != 1:
            raise ValueError(
                "gradient_sigma and window_passes are not available for 2D images yet; "
                "they are for volumes [z, y, x]"
            )
        known, default = MAPS, DEFAULT_OUTPUTS
    mask, names = _map_mask(default if outputs is None else outputs, known)
    return _Request(w, n, mode, sizes, sigma, passes, bool(deviation), volume, mask, names)


def _engine_array(a, request: _Request):
    """a (numpy or dask) with samples the engine reads, once its shape is
    checked: 2D for an image, nothing empty."""
    a = _engine_samples(a)
    if not request.volume and a.ndim != 2:
        raise ValueError(
            f"image must have 2 dimensions (rows, columns) or 3 (slices, rows, columns), "
            f"not {a.ndim}"
        )
    if a.size == 0:
        raise ValueError(f"{request.kind} is empty (shape {a.shape})")
    return a


def _is_colour(a: np.ndarray) -> bool:
    """An (H, W, 3) or (H, W, 4) array: a colour image, not a volume of
    three or four columns."""
    return a.ndim == 3 and a.shape[2] in (3, 4)


_COLOUR_HINT = (
    "an (H, W, 3) or (H, W, 4) array is a colour image, not a volume [z, y, x]: analyse its "
    "grey levels, e.g. the integer mean image[..., :3].sum(axis=2, dtype=numpy.uint16) // 3 "
    "that strialis-analyse takes"
)

#: Why ``deviation`` is refused for a volume.
_VOLUME_DEVIATION = "deviation is for 2D images"


def _map_mask(outputs, known=MAPS) -> tuple[int, tuple[str, ...]]:
    """The engine's bit mask of the maps named in outputs, and the names in
    the engine's order."""
    if isinstance(outputs, str):
        outputs = (outputs,)
    if not isinstance(outputs, Iterable):
        raise TypeError("outputs must be a sequence of map names")
    names = list(outputs)
    if not names:
        raise ValueError(f"outputs names no map; choose among {', '.join(known)}")
    mask = 0
    for name in names:
        if not isinstance(name, str):
            raise TypeError(f"outputs must hold map names, not {type(name).__name__}")
        if name not in known:
            raise ValueError(f"unknown map {name!r}; choose among {', '.join(known)}")
        mask |= 1 << known.index(name)
    return mask, tuple(n for n in known if mask & (1 << known.index(n)))


def orientation(
    image,
    window: int = 16,
    *,
    outputs: Iterable[str] | None = None,
    deviation: bool = False,
    workers: int = 0,
    mode: str = "fibre",
    spacing: tuple[float, float, float] = (1, 1, 1),
    gradient_sigma: float | None = None,
    window_passes: int | None = None,
) -> OrientationResult:
    """The local orientation field of a 2D image or a 3D volume.

    Parameters
    ----------
    image : array_like, 2D ``[y, x]`` or 3D ``[z, y, x]``, uint8, uint16 or float32
        Grey levels, each type analysed at its own depth: bytes and 16-bit
        samples by the same integer arithmetic (a byte image given as uint16
        gives the byte results to the bit), floats in double precision
        without truncations, so data in 0 to 1 works as well as in 0 to
        65535. Any numpy array or buffer-protocol object is read in place,
        read-only and strided views included (an image view whose samples
        are not adjacent along the rows is packed into a private copy
        first; a volume is read a slice at a time, never copied whole). A
        3D array is a volume, slice ``image[z]`` being an image, except an
        ``(H, W, 3)`` or ``(H, W, 4)`` array, which is a colour image and
        refused: analyse its grey levels.
    window : int, default 16
        The window size (the plug-in's ``Taille``), at least 2. The tensor
        is smoothed by two box means of radius ``max(1, window // 4)``; the
        window is limited to half the image's width and height. For a
        volume, one box mean of that radius scaled to a physical cube by
        ``spacing`` (at least 1 voxel along each axis), clipped at the
        volume's faces.
    outputs : sequence of str, optional
        The maps to return. For an image, among ``orientation`` (θ' in
        radians, (0, π]), ``confidence`` (λ1/λ2, 0 unless both eigenvalues
        are positive), ``coherency`` ((λ1 − λ2)/(λ1 + λ2) of the smoothed
        tensor, 0 to 1), ``vx`` and ``vy`` (the unit vector along the
        structure, x right, y down, ``vx >= 0``); by default
        ``DEFAULT_OUTPUTS`` (orientation, confidence, coherency). For a
        volume, among ``VOLUME_MAPS``: ``vx``, ``vy``, ``vz`` (the unit
        vector of the fibre axis or sheet normal, ``vz >= 0``), ``polar``
        (its angle from +z in DEGREES, [0, 90]), ``azimuth`` (atan2(vy, vx)
        in DEGREES, (-180, 180]), ``coherency`` (0 to 1) and ``energy``
        (λ1 + λ2 + λ3, the tensor's trace); by default
        ``DEFAULT_VOLUME_OUTPUTS`` (vx, vy, vz, coherency). Each map costs
        8 bytes a pixel or voxel.
    deviation : bool, default False
        The orientation map holds |θ' − π/2|, the angle from the vertical,
        in [0, π/2], as the plug-in's deviation switch. Images only.
    workers : int, default 0
        Threads: 0 takes every core the process may use (fewer on small
        images and slices). The maps are the same, to the bit, for any
        number.
    mode : {"fibre", "membrane"}, default "fibre"
        Volumes only. ``fibre``: the eigenvector of the smallest eigenvalue,
        the axis along fibres; ``membrane``: that of the largest, the normal
        of sheets.
    spacing : (float, float, float), default (1, 1, 1)
        Volumes only: the voxel size along x, y and z (in this order, the
        reverse of the array's axes), each above 0. The gradient is taken
        per unit length and the box covers the same length along each axis.
    gradient_sigma : float, optional
        Volumes only: the scale in voxels (along the finest axis, scaled to
        the others like the box), 0 to 3, at which the gradient is taken:
        binomial derivative kernels of order n = max(2, 2 round(2 σ²)) per
        axis (Sobel for σ up to about 0.87, order 4 for σ = 1), which leave
        much of the noise out of the directions. 0: central differences.
        The energy keeps its units at every scale. By default 1 for a
        volume (``strialis-analyse --volume``'s default too).
    window_passes : int, optional
        Volumes only: how many times the box is applied, 1 to 4 (2: a tent
        of the same radius a pass), a smoother window; at the faces the
        mean is normalised by the same passes over the volume's voxels. By
        default 2 for a volume. ``gradient_sigma=0, window_passes=1`` give
        the field of earlier releases to the bit.

    Returns
    -------
    OrientationResult
        A dict of float64 arrays of the image's (volume's) shape, one per
        map asked for; an image's maps hold exactly the values of
        ``strialis-analyse --maps=fda`` for the same image and window.

    Raises
    ------
    TypeError
        Another sample type, a dask array, or arguments of the wrong type.
    ValueError
        An empty image, a 1D or 4D array, a colour image, NaN or infinite
        float samples, a window below 2, unknown map names, ``mode``,
        ``spacing``, ``gradient_sigma`` or ``window_passes`` for an image,
        ``deviation`` for a volume, a gradient scale or window too large for
        the exact integer sums of uint8 and uint16 volumes.
    KeyboardInterrupt
        Ctrl-C stops the analysis between two rows (of a volume, between
        two slices).

    The GIL is released while the engine runs, so Python threads can analyse
    several images at once.
    """
    a = _as_image(image)
    request = _checked_request(a, window, workers, mode, spacing, outputs, deviation,
                               _VOLUME_DEVIATION + "; a volume's polar map is its own measure",
                               gradient_sigma, window_passes)
    a = _engine_array(a, request)
    if request.volume:
        return _volume(a, request)
    maps = _core.orientation_2d(a, request.engine_window, request.mask, request.deviation,
                                request.workers)
    return request.result(m for m in maps if m is not None)


def _volume(a, request: _Request) -> OrientationResult:
    # A frame of its own: a Ctrl-C handler sees where a volume's analysis ran.
    maps = _core.orientation_3d(a, request.engine_window, request.mask, *request.spacing,
                                request.mode, request.workers, request.gradient_sigma,
                                request.window_passes)
    return request.result(m for m in maps if m is not None)


def summary(result: Mapping[str, np.ndarray]) -> Summary | VolumeSummary:
    """The dominant direction and order parameter of an orientation result,
    as ``strialis-analyse`` writes them in ``summary.csv``.

    For an image, ``result`` must hold the ``orientation`` map in the display
    convention (not the deviation) and the ``coherency`` map; each pixel's
    angle is weighted by its coherency, and axial angles are averaged as
    doubled angles.

    For a volume (a result with a ``vz`` map), it must hold ``vx``, ``vy``,
    ``vz`` and ``coherency`` (the default outputs); the answer is a
    ``VolumeSummary``: the axis of the coherency-weighted mean of the outer
    products v vᵀ, its polar and azimuth angles in degrees, and the order
    parameter (3 λ1 − 1) / 2 of that mean. The voxels counted are those of
    ``strialis-analyse --volume``: for an ``OrientationResult`` of a volume,
    along each axis those whose tensor no face touches: ``reach`` to
    ``n - reach`` for ``reach = window_passes x radius + h`` (the box
    radius of the result's window and spacing, h half the gradient kernel's
    width, 1 for central differences), or the whole axis when that leaves
    none, so the figures are those of
    ``summary.csv``; for maps in a plain mapping, which carries no window,
    every voxel.
    """
    if "vz" in result:
        return _volume_summary(result)
    if getattr(result, "deviation", False):
        raise ValueError("summary needs the orientation map, not the deviation from the vertical")
    missing = [k for k in ("orientation", "coherency") if k not in result]
    if missing:
        raise ValueError(
            f"summary needs the {' and '.join(missing)} map(s); ask orientation() for "
            "outputs=('orientation', 'coherency')"
        )
    o = np.asarray(result["orientation"])
    c = np.asarray(result["coherency"])
    if o.dtype != np.float64 or c.dtype != np.float64:
        raise TypeError("the orientation and coherency maps must be float64 arrays")
    if o.ndim != 2 or o.shape != c.shape:
        raise ValueError("the orientation and coherency maps must be 2D arrays of one shape")
    return Summary(*_core.summary(o, c))


def _volume_summary(result: Mapping[str, np.ndarray]) -> VolumeSummary:
    names = ("vx", "vy", "vz", "coherency")
    missing = [k for k in names if k not in result]
    if missing:
        raise ValueError(
            f"summary of a volume needs the {', '.join(missing)} map(s); ask orientation() for "
            "outputs=('vx', 'vy', 'vz', 'coherency')"
        )
    maps = [np.asarray(result[k]) for k in names]
    if any(m.dtype != np.float64 for m in maps):
        raise TypeError("the vx, vy, vz and coherency maps must be float64 arrays")
    if maps[0].ndim != 3 or any(m.shape != maps[0].shape for m in maps):
        raise ValueError("the vx, vy, vz and coherency maps must be 3D arrays of one shape")
    # A volume's result knows its window and voxel size, and so which voxels
    # the batch tool counts; maps alone are counted whole.
    window, spacing, sigma, passes = None, (1.0, 1.0, 1.0), 0.0, 1
    if isinstance(result, OrientationResult) and result.spacing is not None:
        window = min(_check_window(result.window), _ENGINE_WINDOW)
        spacing = _check_spacing(result.spacing)
        if result.gradient_sigma is not None:
            sigma = _check_gradient_sigma(result.gradient_sigma, True)
        if result.window_passes is not None:
            passes = _check_window_passes(result.window_passes, True)
    return VolumeSummary(*_core.volume_summary(*maps, window, *spacing, sigma, passes))


# ---- Files ------------------------------------------------------------------


def _existing_file(path) -> bytes:
    """path as bytes for the C++ side, once Python's own errors have been
    raised for a missing file or a folder."""
    p = os.fspath(path)
    mode = os.stat(p).st_mode  # FileNotFoundError, PermissionError
    if stat.S_ISDIR(mode):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), p)
    if not stat.S_ISREG(mode):
        # A pipe or a device could keep a reader waiting for ever.
        raise OSError(errno.EINVAL, "not a regular file (a pipe, socket or device)", p)
    return os.fsencode(p)


def fda_code(path) -> int:
    """The format code in an FDA file's header (its first four bytes as a
    little-endian int32), valid or not; 0 for a file shorter than that."""
    return _core.fda_code(_existing_file(path))


def read_fda(path) -> np.ndarray:
    """The content of an FDA file as a numpy array.

    ===========  ================  =====================
    code         dtype             shape
    ===========  ================  =====================
    100          uint8             (W,)
    200 … 203    uint8, int32,     (H, W)
                 float32, float64
    204          complex128        (H, W)
    210          uint8             (H, W, 3): R, G, B
    300 … 303    as 200 … 203      (Z, H, W)
    304          complex128        (Z, H, W)
    310          uint8             (Z, H, W, 3)
    ===========  ================  =====================

    ``fda_code`` tells the code. Raises ``FileNotFoundError`` for a missing
    file and ``ValueError``, naming the problem, for a file that is not a
    whole FDA file (unknown code, a body shorter than its header declares).
    """
    _code, a = _core.read_fda(_existing_file(path))
    return a


_FDA_CODES = {
    (1, np.dtype(np.uint8)): 100,
    (2, np.dtype(np.uint8)): 200,
    (2, np.dtype(np.int32)): 201,
    (2, np.dtype(np.float32)): 202,
    (2, np.dtype(np.float64)): 203,
    (2, np.dtype(np.complex128)): 204,
    (3, np.dtype(np.uint8)): 300,
    (3, np.dtype(np.int32)): 301,
    (3, np.dtype(np.float32)): 302,
    (3, np.dtype(np.float64)): 303,
    (3, np.dtype(np.complex128)): 304,
}


def write_fda(path, array, *, rgb: bool = False) -> int:
    """Writes an array as an FDA file and returns the format code used.

    The code follows the array: 1D uint8 → 100; 2D uint8, int32, float32,
    float64, complex128 → 200 … 204; 3D ``[z, y, x]`` → 300 … 304. With
    ``rgb=True`` a uint8 array ``(H, W, 3)`` becomes a colour image (210)
    and ``(Z, H, W, 3)`` a colour volume (310). Any other file of that name
    is replaced, except that code-100 files are only ever written as new
    files (``FileExistsError``). The file is locked while it is written; a
    file another writer holds is left alone (``OSError``).
    """
    p = os.fsencode(os.fspath(path))
    a = np.asarray(array)
    if rgb:
        if a.dtype != np.uint8 or a.ndim not in (3, 4) or a.shape[-1] != 3:
            raise TypeError("rgb=True takes a uint8 array of shape (H, W, 3) or (Z, H, W, 3)")
        code = 210 if a.ndim == 3 else 310
        a = np.ascontiguousarray(np.moveaxis(a, -1, 0))
    else:
        key = (a.ndim, a.dtype.newbyteorder("="))
        if key not in _FDA_CODES:
            raise TypeError(
                f"no FDA code for a {a.ndim}D {a.dtype} array; FDA files hold 1D uint8, or 2D "
                "and 3D uint8, int32, float32, float64 and complex128 (rgb=True for colour)"
            )
        code = _FDA_CODES[key]
        a = np.ascontiguousarray(a, dtype=a.dtype.newbyteorder("<"))
    _core.write_fda(p, a, code)
    return code


def read_raw_volume(path, shape: tuple[int, int, int] | None = None) -> np.ndarray:
    """A RAW volume (voxels alone, plane after plane) as a ``(Z, H, W)`` array.

    Without ``shape`` the sizes come from the name, whose last three ``-``
    fields are W, H and Z (``scan-256-128-64.raw``). The voxel type follows
    from the file's length: 1 byte a voxel gives uint8, 4 bytes uint32
    (little-endian); extra bytes are ignored.
    """
    p = _existing_file(path)
    if shape is None:
        dims = []
    else:
        dims = [operator.index(d) for d in shape]
        if len(dims) != 3:
            raise ValueError("shape must be (Z, H, W)")
    return _core.read_raw(p, dims)


@dataclass(frozen=True)
class CurveStyle:
    """The line of one curve block: thickness and (red, green, blue, alpha)."""

    thickness: int
    rgba: tuple[int, int, int, int]


@dataclass(frozen=True)
class CurLabel:
    """A text label of a CUR plot."""

    text: str
    x: float
    y: float
    type: int
    size: float
    rgba: tuple[int, int, int, int]


@dataclass(frozen=True)
class CurFile:
    """The content of a CUR file: curve i runs through ``(x[i], y[i])``.

    ``styles`` has one entry per curve block of the file; a block without
    any readable point yields no curve but keeps its style entry, so the
    two lists line up only when every block holds points.
    """

    x: list[np.ndarray]
    y: list[np.ndarray]
    styles: list[CurveStyle]
    labels: list[CurLabel]
    title: str
    x_legend: str
    y_legend: str
    x_legend_centred: bool
    y_legend_centred: bool


def read_cur(path) -> CurFile:
    """The curves (lists of float64 arrays), styles, labels, title and axis
    legends of a CUR plot file. The file is locked while it is read, so it
    must be writable by this process."""
    d = _core.read_cur(_existing_file(path))
    return CurFile(
        x=d["x"],
        y=d["y"],
        styles=[CurveStyle(t, tuple(c)) for t, c in d["styles"]],
        labels=[CurLabel(t, x, y, k, s, tuple(c)) for t, x, y, k, s, c in d["labels"]],
        title=d["title"],
        x_legend=d["x_legend"],
        y_legend=d["y_legend"],
        x_legend_centred=d["x_legend_centred"],
        y_legend_centred=d["y_legend_centred"],
    )


def __getattr__(name: str):
    # strialis.dask needs dask, which the rest of the package does not: it
    # is imported on first use.
    if name == "dask":
        import importlib

        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


__all__ = [
    "MAPS",
    "DEFAULT_OUTPUTS",
    "VOLUME_MAPS",
    "DEFAULT_VOLUME_OUTPUTS",
    "VOLUME_MODES",
    "SAMPLE_TYPES",
    "OrientationResult",
    "Summary",
    "VolumeSummary",
    "CurFile",
    "CurveStyle",
    "CurLabel",
    "orientation",
    "summary",
    "fda_code",
    "read_fda",
    "write_fda",
    "read_raw_volume",
    "read_cur",
]
