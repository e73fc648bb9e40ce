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
analysed with a margin of the box radius + 1 voxels on each side that has a
neighbour, the gradient's reach and the box's, and trimmed. The volume engine
takes the box's size from the window alone, clips boxes at the volume's faces
only (which a block's outer faces are) and adds every float window in an order
fixed by the voxel's position, so these maps too equal the in-memory ones to
the bit.

The blocks run wherever dask runs them: threads, processes, or the workers of
a ``dask.distributed`` cluster (which need ``strialis`` importable too).
"""

from __future__ import annotations

from collections.abc import Iterable

import dask.array as da
import numpy as np

from . import (
    DEFAULT_VOLUME_OUTPUTS,
    MAPS,
    SAMPLE_TYPES,
    VOLUME_MAPS,
    OrientationResult,
    _checked_request,
    _core,
    _map_mask,
)

#: The maps a dask analysis can make: those of ``strialis.orientation``.
DASK_MAPS = MAPS
#: The maps returned for an image when ``outputs`` is not given, as in memory.
DEFAULT_OUTPUTS = ("orientation", "confidence", "coherency")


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


def _block(block, block_info=None, *, full, window, mask, deviation, workers, margins, starts,
           count):
    """The maps of one block's core, from the block with its halo."""
    location = block_info[0]["chunk-location"]
    origin = []  # the top-left sample of the block with its halo, in the image
    core = []  # the core's slice in that block
    for axis in range(2):
        k = location[axis]
        begin, end = starts[axis][k], starts[axis][k + 1]
        before = margins[axis] if k > 0 else 0
        after = margins[axis] if k + 2 < len(starts[axis]) else 0
        if block.shape[axis] != end - begin + before + after:
            raise RuntimeError("a block does not have the extent of its chunk and halo")
        origin.append(begin - before)
        core.append(slice(before, before + end - begin))
    H, W = full
    maps = _core.orientation_part(np.asarray(block), origin[1], origin[0], W, H, window, mask,
                                  deviation, workers)
    out = np.empty((count, core[0].stop - core[0].start, core[1].stop - core[1].start))
    for i, m in enumerate(m for m in maps if m is not None):
        out[i] = m[core[0], core[1]]
    return out


def _volume_block(block, block_info=None, *, window, mask, spacing, mode, workers, margins,
                  starts, count):
    """The maps of one block's core, from the block with its margins."""
    location = block_info[0]["chunk-location"]
    core = []
    for axis in range(3):
        k = location[axis]
        begin, end = starts[axis][k], starts[axis][k + 1]
        before = margins[axis] if k > 0 else 0
        after = margins[axis] if k + 2 < len(starts[axis]) else 0
        if block.shape[axis] != end - begin + before + after:
            raise RuntimeError("a block does not have the extent of its chunk and margins")
        core.append(slice(before, before + end - begin))
    maps = _core.orientation_3d(np.asarray(block), window, mask, *spacing, mode, workers)
    out = np.empty((count,) + tuple(c.stop - c.start for c in core))
    for i, m in enumerate(m for m in maps if m is not None):
        out[i] = m[core[0], core[1], core[2]]
    return out


def _volume(a, w, outputs, deviation, n, mode, spacing) -> OrientationResult:
    if deviation:
        raise ValueError("deviation is for 2D images")
    mask, chosen = _map_mask(DEFAULT_VOLUME_OUTPUTS if outputs is None else outputs, VOLUME_MAPS)
    a = _native(a)
    if a.size == 0:
        raise ValueError(f"volume is empty (shape {a.shape})")
    _known_chunks(a)
    window = min(w, 2**31 - 1)
    rx, ry, rz = _core.volume_radius(window, *spacing)
    # A block's maps are exact up to radius + 1 voxels from a face that is
    # not the volume's: the box reaches r voxels, their gradients one more.
    reach = (rz + 1, ry + 1, rx + 1)
    chunks = tuple(_wide_enough(c, m) for c, m in zip(a.chunks, reach))
    if chunks != a.chunks:
        a = a.rechunk(chunks)
    depth = tuple(m if len(c) > 1 else 0 for c, m in zip(chunks, reach))
    stacked = da.map_overlap(
        _volume_block,
        a,
        depth={0: depth[0], 1: depth[1], 2: depth[2]},
        boundary="none",
        trim=False,
        chunks=((len(chosen),),) + chunks,
        new_axis=0,
        dtype=np.float64,
        meta=np.empty((0, 0, 0, 0), np.float64),
        window=window,
        mask=mask,
        spacing=spacing,
        mode=mode,
        workers=n,
        margins=depth,
        starts=tuple(_starts(c) for c in chunks),
        count=len(chosen),
    )
    return OrientationResult(
        {name: stacked[i] for i, name in enumerate(chosen)}, w, False, mode=mode, spacing=spacing
    )


def _native(a):
    """a with samples the engine reads in the machine's byte order."""
    native = a.dtype.newbyteorder("=")
    if native not in SAMPLE_TYPES:
        raise TypeError(f"image samples must be uint8, uint16 or float32, not {a.dtype}")
    return a if a.dtype == native else a.astype(native)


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
) -> OrientationResult:
    """The local orientation field of a 2D or 3D dask array, as dask arrays.

    Parameters
    ----------
    array : dask.array.Array (or anything ``dask.array.asarray`` takes)
        Grey levels ``[y, x]`` or a volume ``[z, y, x]``, uint8, uint16 or
        float32, in any chunks (``(H, W, 3)`` and ``(H, W, 4)`` arrays are
        colour images and refused, as in memory).
    window, deviation, mode, spacing
        As for ``strialis.orientation``.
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
    w, n, mode, sizes, volume = _checked_request(a, window, workers, mode, spacing)
    if volume:
        return _volume(a, w, outputs, deviation, n, mode, sizes)
    mask, chosen = _map_mask(DEFAULT_OUTPUTS if outputs is None else outputs, MAPS)
    a = _native(a)
    if a.ndim != 2:
        raise ValueError(
            f"image must have 2 dimensions (rows, columns) or 3 (slices, rows, columns), "
            f"not {a.ndim}"
        )
    if a.size == 0:
        raise ValueError(f"image is empty (shape {a.shape})")
    _known_chunks(a)
    H, W = (int(s) for s in a.shape)
    halo = _core.halo(W, H, w)
    chunks = tuple(_wide_enough(c, halo) for c in a.chunks)
    if chunks != a.chunks:
        a = a.rechunk(chunks)
    depth = tuple(halo if len(c) > 1 else 0 for c in chunks)
    stacked = da.map_overlap(
        _block,
        a,
        depth={0: depth[0], 1: depth[1]},
        boundary="none",
        trim=False,
        chunks=((len(chosen),),) + chunks,
        new_axis=0,
        dtype=np.float64,
        meta=np.empty((0, 0, 0), np.float64),
        full=(H, W),
        window=min(w, 2**31 - 1),
        mask=mask,
        deviation=bool(deviation),
        workers=n,
        margins=depth,
        starts=(_starts(chunks[0]), _starts(chunks[1])),
        count=len(chosen),
    )
    return OrientationResult(
        {name: stacked[i] for i, name in enumerate(chosen)}, w, bool(deviation)
    )


__all__ = ["DASK_MAPS", "DEFAULT_OUTPUTS", "orientation"]
