from collections.abc import Iterable
from typing import Any

from . import OrientationResult

DASK_MAPS: tuple[str, str, str, str, str]
DEFAULT_OUTPUTS: tuple[str, ...]

def orientation(
    array: Any,
    window: int = 16,
    *,
    outputs: Iterable[str] = ...,
    deviation: bool = False,
    workers: int = 1,
) -> OrientationResult: ...
