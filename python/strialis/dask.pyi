from collections.abc import Iterable
from typing import Any

from . import OrientationResult

DASK_MAPS: tuple[str, str, str, str, str]
DEFAULT_OUTPUTS: tuple[str, ...]

def orientation(
    array: Any,
    window: int = 16,
    *,
    outputs: Iterable[str] | None = None,
    deviation: bool = False,
    workers: int = 1,
    mode: str = "fibre",
    spacing: tuple[float, float, float] = (1, 1, 1),
    gradient_sigma: float | None = None,
    window_passes: int | None = None,
) -> OrientationResult: ...
