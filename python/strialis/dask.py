"""The orientation field of dask arrays, block by block, with the bits of the
in-memory analysis.

Each block is analysed together with a halo of neighbouring samples, exactly
as wide as the window needs (``map_overlap``), by the engine's form for parts
of an image: the window's limit, the window counts cut by the image's edges
and the zero gradient on the border all follow the whole image, never the
block, so the maps show no seams and equal those of ``strialis.orientation``
to the bit, whatever the chunking. Chunks smaller than the halo are merged
with their neighbours first.

Volumes ``[z, y, x]`` are blocked along every chunked axis; each block is
analysed with a margin of window_passes x the box radius + the gradient
kernel's half-width (1 for central differences) voxels on each side that has
a neighbour, as far as the samples of a voxel's tensor reach, and trimmed. The volume engine
takes the box's size from the window alone, clips boxes at the volume's faces
only (which a block's outer faces are) and adds every float window in an order
fixed by the voxel's position, so these maps too equal the in-memory ones to
the bit.

The blocks run wherever dask runs them: threads, processes, or the workers of
a ``dask.distributed`` cluster (which need ``strialis`` importable too).
"""

from __future__ import annotations

from collections.abc import Iterable
from functools import partial

import dask.array as da
import numpy as np

from . import (  # DEFAULT_OUTPUTS: an image's maps when outputs is not given, as in memory
    _VOLUME_DEVIATION,
    DEFAULT_OUTPUTS,
    MAPS,
    OrientationResult,
    _checked_request,
    _core,
    _engine_array,
    _Request,
)

#: The maps a dask analysis can make: those of ``strialis.orientation``.
DASK_MAPS = MAPS


def _wide_enough(chunks: tuple[int, ...], size: int) -> tuple[int, ...]:
    """chunks along one axis, each merged into its neighbours until it holds
    at least size samples (or the axis is one chunk)."""
    if len(chunks) == 1 or min(chunks) >= size:
        return tuple(chunks)
    out: list[int] = []
    for c in chunks:
        if out and out[-1] < size:
            out[-1] += c
        else:
            out.append(c)
    if len(out) > 1 and out[-1] < size:
        last = out.pop()
        out[-1] += last
    return tuple(out)


def _starts(chunks: tuple[int, ...]) -> tuple[int, ...]:
    return tuple(int(s) for s in np.cumsum((0,) + tuple(chunks)))


def _block(block, block_info=None, *, maps_of, margins, starts, count, context):
    """The maps of one block's core, from the block with its margins of
    neighbouring samples (``context``, as a message names them)."""
    location = block_info[0]["chunk-location"]
    origin = []  # the block's first sample, margins included, in the whole array
    core = []  # the core's slice in the block, along each axis
    for axis in range(block.ndim):
        k = location[axis]
        begin, end = starts[axis][k], starts[axis][k + 1]
        before = margins[axis] if k > 0 else 0
        after = margins[axis] if k + 2 < len(starts[axis]) else 0
        if block.shape[axis] != end - begin + before + after:
            raise RuntimeError(f"a block does not have the extent of its chunk and {context}")
        origin.append(begin - before)
        core.append(slice(before, before + end - begin))
    maps = maps_of(np.asarray(block), origin)
    out = np.empty((count,) + tuple(c.stop - c.start for c in core))
    for i, m in enumerate(m for m in maps if m is not None):
        out[i] = m[tuple(core)]
    return out


def _image_maps(block, origin, *, full, window, mask, deviation, workers):
    """The maps of an image's block whose first sample is origin (y, x): the
    engine's form for parts of an image follows the whole image."""
    H, W = full
    return _core.orientation_part(block, origin[1], origin[0], W, H, window, mask, deviation,
                                  workers)


def _volume_maps(block, origin, *, window, mask, spacing, mode, workers, gradient_sigma,
                 window_passes):
    """The maps of a volume's block: the engine clips boxes and mirrors the
    gradient's kernels at the block's faces, which the margins keep away
    from the core."""
    return _core.orientation_3d(block, window, mask, *spacing, mode, workers, gradient_sigma,
                                window_passes)


def _overlap(a, request: _Request, reach, maps_of, context) -> OrientationResult:
    """The maps the request asks for, as dask arrays: each block of a
    analysed by maps_of with reach[axis] samples of its neighbours along
    each axis that has them, chunks narrower than that merged first."""
    chunks = tuple(_wide_enough(c, m) for c, m in zip(a.chunks, reach))
    if chunks != a.chunks:
        a = a.rechunk(chunks)
    depth = tuple(m if len(c) > 1 else 0 for c, m in zip(chunks, reach))
    count = len(request.names)
    stacked = da.map_overlap(
        _block,
        a,
        depth=dict(enumerate(depth)),
        boundary="none",
        trim=False,
        chunks=((count,),) + chunks,
        new_axis=0,
        dtype=np.float64,
        meta=np.empty((0,) * (a.ndim + 1), np.float64),
        maps_of=maps_of,
        margins=depth,
        starts=tuple(_starts(c) for c in chunks),
        count=count,
        context=context,
    )
    return request.result(stacked[i] for i in range(count))


def _volume(a, request: _Request) -> OrientationResult:
    _known_chunks(a)
    window = request.engine_window
    # A block's maps are exact from this many voxels off a face that is not
    # the volume's: the passes of the box reach P r voxels, the gradients'
    # kernels n / 2 more (1 for central differences).
    rx, ry, rz = _core.volume_reach(window, *request.spacing, request.gradient_sigma,
                                    request.window_passes)
    reach = (rz, ry, rx)
    maps_of = partial(_volume_maps, window=window, mask=request.mask, spacing=request.spacing,
                      mode=request.mode, workers=request.workers,
                      gradient_sigma=request.gradient_sigma,
                      window_passes=request.window_passes)
    return _overlap(a, request, reach, maps_of, "margins")


def _known_chunks(a) -> None:
    if any(np.isnan(c) for axis in a.chunks for c in axis):
        raise ValueError("the array's chunk sizes are unknown; call compute_chunk_sizes() first")


def orientation(
    array,
    window: int = 16,
    *,
    outputs: Iterable[str] | None = None,
    deviation: bool = False,
    workers: int = 1,
    mode: str = "fibre",
    spacing: tuple[float, float, float] = (1, 1, 1),
    gradient_sigma: float | None = None,
    window_passes: int | None = None,
) -> OrientationResult:
    """The local orientation field of a 2D or 3D dask array, as dask arrays.

    Parameters
    ----------
    array : dask.array.Array (or anything ``dask.array.asarray`` takes)
        Grey levels ``[y, x]`` or a volume ``[z, y, x]``, uint8, uint16 or
        float32, in any chunks (``(H, W, 3)`` and ``(H, W, 4)`` arrays are
        colour images and refused, as in memory).
    window, deviation, mode, spacing, gradient_sigma, window_passes
        As for ``strialis.orientation``; the margins grow with the gradient's
        kernels and the passes, so the maps stay those of the whole volume.
    outputs : sequence of str, optional
        For an image, among ``orientation``, ``confidence``, ``coherency``,
        ``vx`` and ``vy`` (default ``DEFAULT_OUTPUTS``); for a volume, among
        ``strialis.VOLUME_MAPS`` (default ``strialis.DEFAULT_VOLUME_OUTPUTS``;
        ``polar`` and ``azimuth`` in degrees).
    workers : int, default 1
        Threads for each block (dask already runs blocks side by side).

    Returns
    -------
    OrientationResult
        A dict of lazy float64 dask arrays of the image's shape, one per map,
        chunked like the input (chunks smaller than the halo merged). The
        maps of one call share their blocks: compute them together
        (``dask.compute(*result.values())``) to analyse each block once.
        Computing them gives the arrays ``strialis.orientation`` returns for
        the whole image, to the bit. NaN or infinite float samples make
        the computation raise ``ValueError``.
    """
    a = da.asarray(array)
    request = _checked_request(a, window, workers, mode, spacing, outputs, deviation,
                               _VOLUME_DEVIATION, gradient_sigma, window_passes)
    a = _engine_array(a, request)
    if request.volume:
        return _volume(a, request)
    _known_chunks(a)
    H, W = (int(s) for s in a.shape)
    halo = _core.halo(W, H, request.window)
    maps_of = partial(_image_maps, full=(H, W), window=request.engine_window, mask=request.mask,
                      deviation=request.deviation, workers=request.workers)
    return _overlap(a, request, (halo, halo), maps_of, "halo")


__all__ = ["DASK_MAPS", "DEFAULT_OUTPUTS", "orientation"]
