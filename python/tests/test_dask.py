"""strialis.dask.orientation: the in-memory bits, whatever the chunking, on a
dask.distributed cluster of two worker processes reading a zarr array."""

import logging

import numpy as np
import pytest

import strialis
from conftest import same_bits, stripes

dask = pytest.importorskip("dask")
da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")
zarr = pytest.importorskip("zarr")
sdask = strialis.dask

SHAPE = (150, 136)

pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")


def _image(dtype):
    img = stripes(SHAPE, 115, period=13, noise=25, seed=5)
    # Fibres bending across the image, so that every block sees other angles.
    y, x = np.mgrid[0 : SHAPE[0], 0 : SHAPE[1]]
    img = img // 2 + (60 * np.sin((x + 0.004 * (y - 75) ** 2) / 4)).astype(np.int16).clip(0) \
        .astype(np.uint8)
    if dtype == "uint16":
        return img.astype(np.uint16) * 257 + (x % 5).astype(np.uint16)
    if dtype == "float32":
        return img.astype(np.float32) / np.float32(255)
    return img


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None,
                                       silence_logs=logging.ERROR)
    c = distributed.Client(cluster, set_as_default=False)
    try:
        yield c
    finally:
        c.close()
        cluster.close()


@pytest.fixture(scope="module")
def stored(tmp_path_factory):
    """The images as zarr arrays on disk, chunked 48 x 40."""
    folder = tmp_path_factory.mktemp("zarr")
    paths = {}
    for dtype in ("uint8", "uint16", "float32"):
        path = str(folder / f"{dtype}.zarr")
        z = zarr.open(path, mode="w", shape=SHAPE, chunks=(48, 40), dtype=dtype)
        z[...] = _image(dtype)
        paths[dtype] = path
    return paths


# Chunkings: the stored ones, uneven ones, and chunks smaller than the halo
# (which is 2 * (window // 4) + 1: 21 for window 40, 41 for window 80, and 35
# for window 500, which the image's size limits to 68).
CHUNKINGS = {
    "stored": None,
    "uneven": ((50, 61, 39), (17, 100, 19)),
    "below the halo": (20, 15),
}


@pytest.mark.parametrize("chunking", list(CHUNKINGS))
@pytest.mark.parametrize(
    "dtype, window, deviation",
    [("uint8", 40, False), ("uint16", 80, True), ("float32", 500, False)],
)
def test_cluster_gives_the_in_memory_bits(client, stored, chunking, dtype, window, deviation):
    source = da.from_zarr(stored[dtype])
    if CHUNKINGS[chunking] is not None:
        source = source.rechunk(CHUNKINGS[chunking])
    result = sdask.orientation(source, window, outputs=sdask.DASK_MAPS, deviation=deviation)
    maps = client.compute(list(result.values()), sync=True)
    expected = strialis.orientation(_image(dtype), window, outputs=sdask.DASK_MAPS,
                                    deviation=deviation)
    for name, computed in zip(result, maps):
        assert same_bits(computed, expected[name]), name
    if chunking == "below the halo":
        halo = strialis._core.halo(SHAPE[1], SHAPE[0], window)
        assert min(min(c) for c in result["vx"].chunks) >= min(halo, min(SHAPE))


def test_in_process_schedulers_and_numpy_input():
    img = _image("uint8")
    expected = strialis.orientation(img, 12, outputs=["orientation", "vy"])
    for scheduler in ("threads", "sync"):
        r = sdask.orientation(da.from_array(img, chunks=(31, 29)), 12,
                              outputs=["vy", "orientation"])
        assert list(r) == ["orientation", "vy"]
        computed = dask.compute(*r.values(), scheduler=scheduler)
        for name, m in zip(r, computed):
            assert same_bits(m, expected[name])
    # A numpy array is taken as one block.
    r = sdask.orientation(img, 12)
    assert set(r) == set(sdask.DEFAULT_OUTPUTS)
    assert same_bits(r.confidence.compute(), strialis.orientation(img, 12).confidence)


def test_block_wise_analysis_without_halo_would_show_seams():
    # What the halo buys: analysing each block on its own, as a plain
    # map_blocks would, changes the maps near every block edge.
    img = _image("uint8")
    whole = strialis.orientation(img, 16, outputs=["orientation"]).orientation
    blocks = da.from_array(img, chunks=(50, 68)).map_blocks(
        lambda b: strialis.orientation(b, 16, outputs=["orientation"]).orientation,
        dtype=np.float64)
    naive = blocks.compute(scheduler="sync")
    assert not np.array_equal(naive[45:55], whole[45:55])
    assert same_bits(sdask.orientation(da.from_array(img, chunks=(50, 68)), 16,
                                       outputs=["orientation"]).orientation.compute(), whole)


@pytest.mark.parametrize(
    "array, kwargs, error, words",
    [
        (da.zeros((8, 8, 3), dtype=np.uint8), {}, ValueError, "colour image"),
        (da.zeros((8, 8), dtype=np.uint8), {"mode": "membrane"}, ValueError, "for volumes"),
        (da.zeros((8, 8), dtype=np.int32), {}, TypeError, "int32"),
        (da.zeros((8,), dtype=np.uint8), {}, ValueError, "2 dimensions"),
        (da.zeros((0, 8), dtype=np.uint8), {}, ValueError, "empty"),
        (da.zeros((8, 8), dtype=np.uint8), {"window": 1}, ValueError, "at least 2"),
        (da.zeros((8, 8), dtype=np.uint8), {"outputs": ["angle"]}, ValueError, "unknown map"),
    ],
)
def test_bad_arrays_are_refused_before_any_work(array, kwargs, error, words):
    with pytest.raises(error, match=words):
        sdask.orientation(array, **kwargs)


def test_unknown_chunk_sizes_are_refused():
    x = da.from_array(np.arange(64, dtype=np.uint8).reshape(8, 8), chunks=4)
    masked = x[x[:, 0] > 20]  # rows known only once computed
    with pytest.raises(ValueError, match="chunk sizes"):
        sdask.orientation(masked)


def test_nan_samples_fail_the_computation():
    img = _image("float32")
    img[70, 70] = np.nan
    r = sdask.orientation(da.from_array(img, chunks=64))
    with pytest.raises(ValueError, match="NaN"):
        r.orientation.compute(scheduler="sync")
