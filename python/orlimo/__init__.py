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

Images are H x W x 3 (RGB) or H x W x 4 (RGBA, alpha ignored) uint8 arrays; H x W grey
arrays are read as RGB with three equal samples, as the tool reads a grey file. Results are
H x W x 3 uint8 images and H x W uint32 label maps. The engine runs with the interpreter
lock released, so threads segment at the same time.

Errors: ValueError for a bad array or parameter, MemoryError when the engine cannot
allocate its buffers, OSError for files that cannot be read or written.
"""
import json
import os

from ._orlimo import Pyramid, WatershedResult, pyramid, watershed
from . import _orlimo

# help() and repr() name the classes where users find them.
Pyramid.__module__ = WatershedResult.__module__ = __name__

__all__ = ["watershed", "pyramid", "segment_file", "Pyramid", "WatershedResult", "METHODS"]

#: The methods of segment_file(), as orlimo-segment names them.
METHODS = ("watershed", "pyramid", "watershed-pyramid")

# The routine's kinds of failure for one file.
_DONE, _UNUSABLE, _OUT_OF_MEMORY, _LEVEL_PAST_TOP = range(4)


def _path_bytes(value, name):
    # The C++ side takes a name up to its first NUL byte; Python's own file functions refuse
    # such a name, and so do we.
    encoded = os.fsencode(value)
    if b"\0" in encoded:
        raise ValueError(f"{name} holds an embedded null byte: {value!r}")
    return encoded


def segment_file(path, method, threshold=20, output=None, labels=None, level=None,
                 scale=None, max_pixels=None):
    """Segment one image file as `orlimo-segment` does and return its --json record.

    This is the tool's own routine, run in this process: the same reading, engine calls,
    output naming and writing, so the files written are the tool's files byte for byte.

    path: the image file (any format the tool reads).
    method: "watershed", "pyramid" or "watershed-pyramid".
    threshold: colour threshold of the pyramids, 0 to 255 (-t).
    output: the image to write (-o); a folder (existing, or ending in "/") writes
        FOLDER/NAME.png; None writes NAME-METHOD.png beside the input.
    labels: also write the label map here (--labels): 16-bit PNG, or 32-bit TIFF for .tif.
    level: write this pyramid level instead of the last one (--level).
    scale: write the scale cut at this scale instead of the last level (--scale).
    max_pixels: refuse an image of more pixels before decoding it (--max-pixels); None
        takes the ORLIMO_MAX_PIXELS environment variable, or 300000000.

    Returns the record as a dict (input, width, height, method, threshold, seconds, basins,
    levels, regionCounts, maxDeviation, level, scale, regions, output, labels,
    levelImages). Raises ValueError for options the tool refuses (with its message),
    OSError when a file cannot be read or written, MemoryError when the segmentation fails
    for lack of memory. The exception's `record` attribute is the tool's failure record
    ({"input": ..., "error": ...}).

    Runs without the interpreter lock, but calls in one process take turns (the routine
    uses the engine's single retained result); use processes, for instance
    orlimo.distributed, to segment files in parallel.
    """
    integers = {"threshold": threshold, "level": level, "max_pixels": max_pixels}
    for name, value in integers.items():
        if value is not None and (isinstance(value, bool) or not isinstance(value, int)):
            raise ValueError(f"{name} must be an integer, not {value!r}")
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
        level, scale, max_pixels)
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
