from typing import Any

import numpy as np

__version__: str
MAP_BITS: tuple[str, str, str, str, str]
VOLUME_MAP_BITS: tuple[str, str, str, str, str, str, str]
DEFAULT_VOLUME_GRADIENT_SIGMA: float
DEFAULT_VOLUME_WINDOW_PASSES: int

def usable_cores() -> int: ...
def orientation_2d(
    image: Any, window: int, maps: int, deviation: bool, workers: int
) -> tuple[np.ndarray | None, ...]: ...
def orientation_part(
    part: Any,
    x0: int,
    y0: int,
    full_width: int,
    full_height: int,
    window: int,
    maps: int,
    deviation: bool,
    workers: int,
) -> tuple[np.ndarray | None, ...]: ...
def orientation_3d(
    volume: Any,
    window: int,
    maps: int,
    spacing_x: float,
    spacing_y: float,
    spacing_z: float,
    mode: str,
    workers: int,
    gradient_sigma: float = 0.0,
    window_passes: int = 1,
) -> tuple[np.ndarray | None, ...]: ...
def volume_radius(
    window: int, spacing_x: float, spacing_y: float, spacing_z: float
) -> tuple[int, int, int]: ...
def volume_reach(
    window: int,
    spacing_x: float,
    spacing_y: float,
    spacing_z: float,
    gradient_sigma: float,
    window_passes: int,
) -> tuple[int, int, int]: ...
def volume_summary(
    vx: Any,
    vy: Any,
    vz: Any,
    coherency: Any,
    window: int | None,
    spacing_x: float,
    spacing_y: float,
    spacing_z: float,
    gradient_sigma: float = 0.0,
    window_passes: int = 1,
) -> tuple[tuple[float, float, float] | None, float | None, float | None, float, float]: ...
def halo(full_width: int, full_height: int, window: int) -> int: ...
def summary(orientation: Any, coherency: Any) -> tuple[float | None, float, float]: ...
def fda_code(path: bytes) -> int: ...
def read_fda(path: bytes) -> tuple[int, np.ndarray]: ...
def write_fda(path: bytes, array: Any, code: int) -> None: ...
def read_raw(path: bytes, shape: list[int]) -> np.ndarray: ...
def read_cur(path: bytes) -> dict[str, Any]: ...
