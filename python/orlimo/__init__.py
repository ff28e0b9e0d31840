"""Orlimo: colour image segmentation (watershed, irregular graph pyramid, both) on NumPy
arrays, with the same engine calls and constants as the Orlimo window and orlimo-segment,
so every array equals the tool's output for the same image and options, byte for byte.

Arrays
    watershed(image)                      -> WatershedResult (.image, .labels, .basin_count)
    pyramid(image, threshold=20, base="pixels" | "watershed")
                                          -> Pyramid (.level_count, .region_counts,
                                             .max_deviation, .level_limit_reached,
                                             .level_image(k), .level_labels(k), .cut(scale))

Files
    segment_file(path, method, ...)       -> the tool's JSON record of one file, as a dict

Batches on a Dask cluster: orlimo.distributed.segment_files().

Images are H x W x 3 (RGB) or H x W x 4 (RGBA, alpha ignored) arrays; H x W grey arrays
are read as RGB with three equal samples, as the tool reads a grey file. uint8 is used as it
is; float (in [-1, 1], as skimage's img_as_float and transform.resize return), uint16 and
bool images are converted exactly as skimage.util.img_as_ubyte converts them. Results are
H x W x 3 uint8 images and H x W uint32 label maps; sizes are given as NumPy shapes,
(height, width). The engine runs with the interpreter lock released, so threads segment at
the same time. Results can be pickled.

Errors: TypeError for an argument of the wrong type (not an array, an unsupported dtype, a
bool threshold), ValueError for a wrong value, IndexError for a level that does not exist,
MemoryError when the image needs more memory than the system has (checked before the run,
with orlimo-segment's estimate) or the engine cannot allocate its buffers, OSError for
files that cannot be read or written.
"""
import importlib
import json
import numbers
import os

import numpy as np

from . import _orlimo

__version__ = _orlimo.__version__

__all__ = ["watershed", "pyramid", "segment_file", "Pyramid", "WatershedResult", "METHODS",
           "__version__"]

#: The methods of segment_file(), as orlimo-segment names them.
METHODS = ("watershed", "pyramid", "watershed-pyramid")

# The routine's kinds of failure for one file.
_DONE, _UNUSABLE, _OUT_OF_MEMORY, _LEVEL_PAST_TOP = range(4)

_BASES = {"pixels": "pyramid", "watershed": "watershed-pyramid"}


def __getattr__(name):
    # orlimo.distributed on first use, so that importing orlimo stays cheap.
    if name == "distributed":
        return importlib.import_module(".distributed", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def _as_ubyte(array):
    """The image as uint8, converted as skimage.util.img_as_ubyte converts it."""
    kind = array.dtype.kind
    if kind == "u" and array.dtype.itemsize == 1:
        return array
    if kind == "b":
        return array.astype(np.uint8) * np.uint8(255)
    if kind == "u" and array.dtype.itemsize == 2:
        # img_as_ubyte keeps values that all fit in 8 bits as they are.
        if array.max() < 256:
            return array.astype(np.uint8)
        return (array // 256).astype(np.uint8)
    if kind == "f" and array.dtype.itemsize <= 8:
        if np.isnan(array).any():
            raise ValueError("the image holds NaN samples")
        if array.min() < -1.0 or array.max() > 1.0:
            raise ValueError("a float image must lie between -1 and 1 (negative values "
                             f"become 0), not {array.min()!r} to {array.max()!r}")
        scaled = np.multiply(array, 255, dtype=array.dtype)
        np.rint(scaled, out=scaled)
        np.clip(scaled, 0, 255, out=scaled)
        return scaled.astype(np.uint8)
    raise TypeError(f"the image must be uint8, uint16, bool or float, not {array.dtype} "
                    "(convert it with skimage.util.img_as_ubyte, or .astype(np.uint8) for "
                    "values 0 to 255)")


def _image(image, method):
    if image is None or isinstance(image, (str, bytes)):
        raise TypeError(f"the image must be a NumPy array, not {type(image).__name__}")
    array = np.asarray(image)
    if array.dtype.kind not in "biuf":
        raise TypeError(f"the image must be a NumPy array of numbers, not of {array.dtype} "
                        f"(from {type(image).__name__})")
    # Shape, pixel count and memory before a conversion allocates anything.
    _orlimo.check_image(array, method)
    return _as_ubyte(array)


def _integer(value, name):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be an integer, not {value!r}")
    return int(value)


class WatershedResult:
    """Result of orlimo.watershed(): image, labels, basin_count.

    Made by orlimo.watershed() only. Pickles as its arrays."""

    __slots__ = ("_image", "_labels", "_basin_count")

    def __new__(cls, *args, **kwargs):
        raise TypeError("WatershedResult objects are made by orlimo.watershed(), not directly")

    @classmethod
    def _made(cls, image, labels, basin_count):
        result = object.__new__(cls)
        result._image, result._labels, result._basin_count = image, labels, int(basin_count)
        return result

    @property
    def image(self):
        """H x W x 3 uint8: every basin painted in its mean colour."""
        return self._image

    @property
    def labels(self):
        """H x W uint32: the basin of every pixel, 1..basin_count."""
        return self._labels

    @property
    def basin_count(self):
        """Number of basins."""
        return self._basin_count

    @property
    def shape(self):
        """(height, width) of the image."""
        return self._labels.shape

    def __repr__(self):
        return f"<orlimo.WatershedResult shape={self.shape}, {self._basin_count} basins>"

    def __reduce__(self):
        return _watershed_result, (self._image, self._labels, self._basin_count)


def _watershed_result(image, labels, basin_count):
    return WatershedResult._made(image, labels, basin_count)


class Pyramid:
    """A segmented image's pyramid: level 0 (pixels or watershed basins) up to the last
    rendered level, region counts falling from level to level.

    Made by orlimo.pyramid() only. Owns its engine buffers and frees them when collected.
    Rendering calls on one Pyramid take turns (they share one image buffer); separate
    Pyramids do not wait for each other. It keeps a copy of its RGB input (3 bytes a pixel):
    a pickle holds that image, the threshold and the base, and unpickling builds the pyramid
    again, which gives the same levels to the byte.
    """

    __slots__ = ("_core", "_threshold", "_base")

    def __new__(cls, *args, **kwargs):
        raise TypeError("Pyramid objects are made by orlimo.pyramid(), not directly")

    @classmethod
    def _made(cls, core, threshold, base):
        result = object.__new__(cls)
        result._core, result._threshold, result._base = core, threshold, base
        return result

    @property
    def level_count(self):
        """Number of rendered levels; levels are 0..level_count-1."""
        return self._core.level_count

    @property
    def region_counts(self):
        """Regions of every rendered level, level 0 first (a list)."""
        return self._core.region_counts

    @property
    def max_deviation(self):
        """Largest luminance standard deviation of any region above level 0: the top of the
        useful scale range for cut()."""
        return self._core.max_deviation

    @property
    def level_limit_reached(self):
        """True when building stopped at the level limit (149 levels) rather than because
        the region count stopped falling."""
        return self._core.level_limit_reached

    @property
    def basin_count(self):
        """Watershed basins of level 0 for base='watershed', else None."""
        return self._core.basin_count

    @property
    def threshold(self):
        """The colour threshold it was built with."""
        return self._threshold

    @property
    def base(self):
        """'pixels' or 'watershed'."""
        return self._base

    @property
    def shape(self):
        """(height, width) of the image."""
        return (self._core.height, self._core.width)

    @property
    def width(self):
        """Image width in pixels."""
        return self._core.width

    @property
    def height(self):
        """Image height in pixels."""
        return self._core.height

    def level_image(self, k: int) -> np.ndarray:
        """Level k (negative k counts from the top) as an H x W x 3 uint8 array, each region
        in its mean colour, as `orlimo-segment --level K` writes it. Raises IndexError for a
        level outside -level_count..level_count-1."""
        return self._core.level_image(_integer(k, "k"))

    def level_labels(self, k: int) -> np.ndarray:
        """Region of every pixel of level k (negative k counts from the top) as an H x W
        uint32 array, regions numbered 1..R in the order of their first pixel (row by row),
        as `--labels` writes. Raises IndexError for a level that does not exist."""
        return self._core.level_labels(_integer(k, "k"))

    def cut(self, scale: float) -> tuple:
        """Scale cut: every pixel takes the largest region holding it whose luminance
        deviation does not exceed scale. Returns (image, labels, region_count) as
        `orlimo-segment --scale S --labels ...` writes them."""
        if isinstance(scale, bool) or not isinstance(scale, numbers.Real):
            raise TypeError(f"scale must be a number, not {scale!r}")
        return self._core.cut(float(scale))

    def region_table(self, level=None, scale=None) -> dict:
        """The region table of level `level` (default: the last) or of the scale cut at
        `scale`, as `orlimo-segment --regions` writes it: a dict of equal-length NumPy arrays,
        one per column (label, pixels, min_x, min_y, max_x, max_y, centroid_x, centroid_y,
        r_mean, g_mean, b_mean, r_shown, g_shown, b_shown, level). Bounds are inclusive;
        centroids and means are of the original pixels; level is the pyramid level each
        region comes from."""
        if level is not None:
            level = _integer(level, "level")
        if scale is not None:
            if isinstance(scale, bool) or not isinstance(scale, numbers.Real):
                raise TypeError(f"scale must be a number, not {scale!r}")
            scale = float(scale)
        return self._core.region_table(level, scale)

    def __repr__(self):
        over = "watershed basins" if self._base == "watershed" else "pixels"
        return (f"<orlimo.Pyramid shape={self.shape} over {over}, threshold {self._threshold}, "
                f"{self.level_count} levels, {self.region_counts[-1]} regions on top>")

    def __reduce__(self):
        return pyramid, (self._core.input_image(), self._threshold, self._base)


def watershed(image: np.ndarray) -> WatershedResult:
    """Watershed of an image: every regional minimum of its smoothed gradient is one basin.

    image: H x W x 3 (RGB) or H x W x 4 (RGBA, alpha ignored) array, or H x W / H x W x 1
        grey, which is read as RGB with three equal samples, as orlimo-segment reads a grey
        file. uint8, or float / uint16 / bool converted as skimage.util.img_as_ubyte does.
        Any strides; the array is copied.

    Returns a WatershedResult whose arrays equal what `orlimo-segment watershed` writes for
    the same pixels: .image (each basin in its mean colour), .labels (the basin of every
    pixel, 1..basin_count, as --labels writes) and .basin_count.

    The engine runs without the interpreter lock. Raises TypeError for an object that is not
    an image array, ValueError for a wrong shape or values, MemoryError when the image needs
    more memory than is available.
    """
    return WatershedResult._made(*_orlimo.watershed(_image(image, "watershed")))


def pyramid(image: np.ndarray, threshold: int = 20, base: str = "pixels") -> Pyramid:
    """Irregular graph pyramid of an image, as `orlimo-segment pyramid` (base="pixels") or
    `orlimo-segment watershed-pyramid` (base="watershed": the watershed basins form level 0)
    builds it.

    image: as for watershed(). threshold: the colour threshold, an integer from 0 to 255;
    lower keeps more detail. The returned Pyramid keeps every level, so that level_image(),
    level_labels() and cut() re-render without rebuilding.

    The engine runs without the interpreter lock; pyramids in several threads are built at
    the same time. Raises TypeError for an object that is not an image array or a threshold
    that is not an integer, ValueError for a bad array, threshold or base, MemoryError when
    the image needs more memory than is available.
    """
    threshold = _integer(threshold, "threshold")
    if base not in _BASES:
        raise ValueError(f"base must be 'pixels' or 'watershed', not {base!r}")
    core = _orlimo.pyramid(_image(image, _BASES[base]), threshold, base)
    return Pyramid._made(core, threshold, base)


def _path_bytes(value, name):
    # The C++ side takes a name up to its first NUL byte; Python's own file functions refuse
    # such a name, and so do we.
    encoded = os.fsencode(value)
    if b"\0" in encoded:
        raise ValueError(f"{name} holds an embedded null byte: {value!r}")
    return encoded


def segment_file(path, method: str, threshold: int = 20, output=None, labels=None,
                 level: int = None, scale: float = None, max_pixels: int = None,
                 threads: int = None) -> dict:
    """Segment one image file as `orlimo-segment` does and return its --json record.

    This is the tool's own routine, run in this process: the same reading, engine calls,
    output naming and writing, so the files written are the tool's files byte for byte.

    path: the image file (any format the tool reads).
    method: "watershed", "pyramid" or "watershed-pyramid".
    threshold: colour threshold of the pyramids, 0 to 255 (-t).
    output: the image to write (-o); a folder (existing, or ending in "/") writes
        FOLDER/NAME.png; None writes NAME-METHOD.png beside the input.
    labels: also write the label map here (--labels): 16-bit PNG, or 32-bit TIFF for .tif.
    level: write this pyramid level instead of the last one (--level); a negative level
        counts from the top, as in Pyramid.level_image (-1 is the last).
    scale: write the scale cut at this scale instead of the last level (--scale).
    max_pixels: refuse an image of more pixels before decoding it (--max-pixels); None
        takes the ORLIMO_MAX_PIXELS environment variable, or 300000000.
    threads: the most threads the segmentation uses (--threads), 1 or more; None takes one
        per processor this process may run on, up to 8.

    Returns the record as a dict (input, width, height, method, threshold, seconds, basins,
    levels, regionCounts, maxDeviation, level, scale, regions, output, labels,
    levelImages); "level" is the level written, counted from 0. Raises TypeError for an
    argument of the wrong type, ValueError for options the tool refuses (with its message),
    OSError when a file cannot be read or written, MemoryError when the segmentation fails
    for lack of memory. The exception's `record` attribute is the tool's failure record
    ({"input": ..., "error": ...}).

    Runs without the interpreter lock, but calls in one process take turns (the routine
    uses the engine's single retained result); use processes, for instance
    orlimo.distributed, to segment files in parallel.
    """
    threshold = _integer(threshold, "threshold")
    level = None if level is None else _integer(level, "level")
    max_pixels = None if max_pixels is None else _integer(max_pixels, "max_pixels")
    threads = None if threads is None else _integer(threads, "threads")
    if output is not None:
        output = os.fspath(output)
        if (output.endswith("/") or os.path.isdir(output)):
            os.makedirs(output, exist_ok=True)
        output = _path_bytes(output, "output")
    if labels is not None:
        labels = _path_bytes(labels, "labels")
    if scale is not None:
        scale = float(scale)
    failure, error, record_text = _orlimo._segment_file(
        _path_bytes(path, "path"), _path_bytes(method, "method"), threshold, output, labels,
        level, scale, max_pixels, threads)
    record = json.loads(record_text)
    if failure == _DONE:
        return record
    message = f"{os.fsdecode(path)}: {error.decode('utf-8', 'replace')}"
    if failure == _OUT_OF_MEMORY:
        exception = MemoryError(message)
    elif failure == _LEVEL_PAST_TOP:
        exception = ValueError(message)
    else:
        exception = OSError(message)
    exception.record = record
    raise exception
