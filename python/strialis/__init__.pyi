from collections.abc import Iterable, Mapping
from dataclasses import dataclass
from typing import Any, NamedTuple

import numpy as np
import numpy.typing as npt

from . import dask as dask

__version__: str
MAPS: tuple[str, str, str, str, str]
DEFAULT_OUTPUTS: tuple[str, ...]
VOLUME_MAPS: tuple[str, str, str, str, str, str, str]
DEFAULT_VOLUME_OUTPUTS: tuple[str, ...]
VOLUME_MODES: tuple[str, str]
SAMPLE_TYPES: tuple[np.dtype[Any], ...]

class OrientationResult(dict[str, Any]):
    window: int
    deviation: bool
    mode: str | None
    spacing: tuple[float, float, float] | None
    gradient_sigma: float | None
    window_passes: int | None
    def __init__(
        self,
        maps: Mapping[str, Any],
        window: int,
        deviation: bool,
        mode: str | None = None,
        spacing: tuple[float, float, float] | None = None,
        gradient_sigma: float | None = None,
        window_passes: int | None = None,
    ) -> None: ...
    def __getattr__(self, name: str) -> Any: ...

class Summary(NamedTuple):
    dominant_direction_deg: float | None
    order_parameter: float
    mean_coherency: float

def orientation(
    image: npt.ArrayLike,
    window: int = 16,
    *,
    outputs: Iterable[str] | None = None,
    deviation: bool = False,
    workers: int = 0,
    mode: str = "fibre",
    spacing: tuple[float, float, float] = (1, 1, 1),
    gradient_sigma: float | None = None,
    window_passes: int | None = None,
) -> OrientationResult: ...
class VolumeSummary(NamedTuple):
    dominant_direction: tuple[float, float, float] | None
    polar_deg: float | None
    azimuth_deg: float | None
    order_parameter: float
    mean_coherency: float

def summary(result: Mapping[str, npt.ArrayLike]) -> Summary | VolumeSummary: ...
def fda_code(path: str | bytes | Any) -> int: ...
def read_fda(path: str | bytes | Any) -> np.ndarray: ...
def write_fda(path: str | bytes | Any, array: npt.ArrayLike, *, rgb: bool = False) -> int: ...
def read_raw_volume(
    path: str | bytes | Any, shape: tuple[int, int, int] | None = None
) -> np.ndarray: ...
@dataclass(frozen=True)
class CurveStyle:
    thickness: int
    rgba: tuple[int, int, int, int]

@dataclass(frozen=True)
class CurLabel:
    text: str
    x: float
    y: float
    type: int
    size: float
    rgba: tuple[int, int, int, int]

@dataclass(frozen=True)
class CurFile:
    x: list[np.ndarray]
    y: list[np.ndarray]
    styles: list[CurveStyle]
    labels: list[CurLabel]
    title: str
    x_legend: str
    y_legend: str
    x_legend_centred: bool
    y_legend_centred: bool

def read_cur(path: str | bytes | Any) -> CurFile: ...
