# Type stub of the orlimo package, for editors and type checkers.
from os import PathLike
from typing import Any, Literal, Optional, Union

import numpy as np
import numpy.typing as npt

from . import distributed as distributed

_Path = Union[str, bytes, PathLike[str], PathLike[bytes]]
_Method = Literal["watershed", "pyramid", "watershed-pyramid"]
_Base = Literal["pixels", "watershed"]
# uint8 as it is; float in [-1, 1], uint16 and bool converted as skimage's img_as_ubyte does.
_Image = npt.NDArray[Union[np.uint8, np.uint16, np.bool_, np.floating[Any]]]

__version__: str
METHODS: tuple[str, str, str]

class WatershedResult:
    """Result of orlimo.watershed(): image, labels, basin_count. Picklable."""
    @property
    def image(self) -> npt.NDArray[np.uint8]:
        """H x W x 3 uint8: every basin painted in its mean colour."""
    @property
    def labels(self) -> npt.NDArray[np.uint32]:
        """H x W uint32: the basin of every pixel, 1..basin_count."""
    @property
    def basin_count(self) -> int:
        """Number of basins."""
    @property
    def shape(self) -> tuple[int, int]:
        """(height, width) of the image."""

class Pyramid:
    """A segmented image's pyramid; made by orlimo.pyramid(). Picklable (rebuilt from its
    input image, threshold and base)."""
    @property
    def level_count(self) -> int:
        """Number of rendered levels; levels are 0..level_count-1."""
    @property
    def region_counts(self) -> list[int]:
        """Regions of every rendered level, level 0 first."""
    @property
    def max_deviation(self) -> float:
        """Largest luminance deviation of any region above level 0."""
    @property
    def level_limit_reached(self) -> bool:
        """True when building stopped at the level limit (149 levels)."""
    @property
    def basin_count(self) -> Optional[int]:
        """Watershed basins of level 0 for base='watershed', else None."""
    @property
    def threshold(self) -> int: ...
    @property
    def base(self) -> _Base: ...
    @property
    def shape(self) -> tuple[int, int]:
        """(height, width) of the image."""
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    def level_image(self, k: int) -> npt.NDArray[np.uint8]:
        """Level k as an H x W x 3 uint8 array (negative k counts from the top); IndexError
        for a level that does not exist."""
    def level_labels(self, k: int) -> npt.NDArray[np.uint32]:
        """Region of every pixel of level k, 1..R in first-pixel order."""
    def cut(self, scale: float) -> tuple[npt.NDArray[np.uint8], npt.NDArray[np.uint32], int]:
        """(image, labels, region_count) of the scale cut at scale."""
    def region_table(
        self, level: Optional[int] = None, scale: Optional[float] = None
    ) -> dict[str, npt.NDArray[Any]]:
        """Columns of the region table of a level (default: the last) or a scale cut."""

def watershed(image: _Image) -> WatershedResult:
    """Watershed of an H x W x 3/4 or H x W image."""

def pyramid(image: _Image, threshold: int = 20, base: _Base = "pixels") -> Pyramid:
    """Irregular graph pyramid of an image, over pixels or over watershed basins."""

def segment_file(path: _Path, method: _Method, threshold: int = 20,
                 output: Optional[_Path] = None, labels: Optional[_Path] = None,
                 level: Optional[int] = None, scale: Optional[float] = None,
                 max_pixels: Optional[int] = None,
                 threads: Optional[int] = None) -> dict[str, Any]:
    """orlimo-segment's work on one file; returns its JSON record. A negative level counts
    from the top."""
