"""Bad arrays, parameters and files raise the documented exceptions with readable messages
(TypeError for a wrong type, ValueError for a wrong value, IndexError for a missing level),
and a non-contiguous array is copied, not refused."""
import numpy as np
import pytest

import orlimo

GOOD = np.zeros((8, 8, 3), np.uint8)
# Far more pixels than the engine counts, without the memory: refused before any copy.
HUGE = np.broadcast_to(np.zeros((1, 1, 3), np.uint8), (50000, 50000, 3))

BAD_CALLS = [
    # (what, call, exception, words in the message)
    ("float image above 1", lambda: orlimo.watershed(np.full((8, 8, 3), 2.0)), ValueError, "between -1 and 1"),
    ("float image with NaN", lambda: orlimo.watershed(np.full((8, 8), np.nan, np.float32)), ValueError, "NaN"),
    ("int16 image", lambda: orlimo.pyramid(np.zeros((8, 8), np.int16)), TypeError, "uint8, uint16, bool or float, not int16"),
    ("object image", lambda: orlimo.pyramid(np.array([[None]])), TypeError, "array of numbers, not of object"),
    ("None image", lambda: orlimo.watershed(None), TypeError, "must be a NumPy array, not NoneType"),
    ("file name as image", lambda: orlimo.pyramid("photo.png"), TypeError, "must be a NumPy array, not str"),
    ("no rows", lambda: orlimo.watershed(np.zeros((0, 8, 3), np.uint8)), ValueError, "shape (0, 8, 3) has no pixels"),
    ("no columns", lambda: orlimo.pyramid(np.zeros((8, 0), np.uint8)), ValueError, "shape (8, 0) has no pixels"),
    ("2 channels", lambda: orlimo.watershed(np.zeros((8, 8, 2), np.uint8)), ValueError, "not of shape (8, 8, 2)"),
    ("5 channels", lambda: orlimo.pyramid(np.zeros((8, 8, 5), np.uint8)), ValueError, "not of shape (8, 8, 5)"),
    ("1-d", lambda: orlimo.watershed(np.zeros(8, np.uint8)), ValueError, "not of shape (8,)"),
    ("4-d", lambda: orlimo.watershed(np.zeros((2, 8, 8, 3), np.uint8)), ValueError, "not of shape (2, 8, 8, 3)"),
    ("too many pixels", lambda: orlimo.watershed(HUGE), ValueError, "more than the engine can count"),
    ("threshold -1", lambda: orlimo.pyramid(GOOD, threshold=-1), ValueError, "0 to 255, not -1"),
    ("threshold 256", lambda: orlimo.pyramid(GOOD, threshold=256), ValueError, "0 to 255, not 256"),
    ("threshold True", lambda: orlimo.pyramid(GOOD, threshold=True), TypeError, "threshold must be an integer, not True"),
    ("threshold 20.0", lambda: orlimo.pyramid(GOOD, threshold=20.0), TypeError, "threshold must be an integer, not 20.0"),
    ("base", lambda: orlimo.pyramid(GOOD, base="basins"), ValueError, "'pixels' or 'watershed', not 'basins'"),
    ("level past the top", lambda: orlimo.pyramid(GOOD).level_image(99), IndexError, "outside the rendered levels 0 to"),
    ("level below -count", lambda: orlimo.pyramid(GOOD).level_labels(-99), IndexError, "outside the rendered levels"),
    ("nan scale", lambda: orlimo.pyramid(GOOD).cut(float("nan")), ValueError, "finite number, not nan"),
    ("not an image file", "not-image", OSError, "not an image file that can be read"),
    ("missing file", "missing", OSError, "cannot open: No such file or directory"),
    ("folder as input", "folder", OSError, "is a folder, not an image"),
    ("unknown method", "method", ValueError, "unknown method 'segment'"),
    ("file threshold", "threshold", ValueError, "threshold must be an integer from 0 to 255, not 300"),
    ("level for watershed", "level-watershed", ValueError, "level applies to the pyramid methods only"),
    ("level and scale", "level-scale", ValueError, "level and scale exclude each other"),
    ("level past the top of a file's pyramid", "level-past", ValueError, "is past the last rendered level"),
    ("labels extension", "labels-bmp", ValueError, "labels must name a .png, .tif or .tiff file"),
    ("unwritable output", "unwritable", OSError, "cannot write"),
    ("NUL in the input name", "nul-input", ValueError, "path holds an embedded null byte"),
    ("NUL in the output name", "nul-output", ValueError, "output holds an embedded null byte"),
    ("NUL in the labels name", "nul-labels", ValueError, "labels holds an embedded null byte"),
    ("max_pixels below the image", "max-pixels", OSError, "more than the 1000 allowed"),
    ("max_pixels 0", "max-pixels-0", ValueError, "max_pixels must be a whole number of pixels from 1 to 2147483647, not 0"),
    ("max_pixels not an integer", "max-pixels-text", TypeError, "max_pixels must be an integer"),
    ("threads 0", "threads-0", ValueError, "threads must be a whole number from 1 to 1024, not 0"),
    ("threads not an integer", "threads-text", TypeError, "threads must be an integer"),
    ("file level True", "level-bool", TypeError, "level must be an integer, not True"),
    ("file level below the bottom", "level-below", ValueError, "level -149 counts below level 0 of the"),
    ("WatershedResult made empty", lambda: orlimo.WatershedResult.__new__(orlimo.WatershedResult).labels,
     TypeError, "WatershedResult objects are made by orlimo.watershed()"),
    ("WatershedResult()", lambda: orlimo.WatershedResult(), TypeError, "made by orlimo.watershed()"),
    ("Pyramid made empty", lambda: orlimo.Pyramid.__new__(orlimo.Pyramid).level_count,
     TypeError, "Pyramid objects are made by orlimo.pyramid()"),
]


def file_call(kind, folder, good_png):
    calls = {
        "not-image": lambda: orlimo.segment_file(folder / "text.png", "pyramid"),
        "missing": lambda: orlimo.segment_file(folder / "missing.png", "pyramid"),
        "folder": lambda: orlimo.segment_file(folder, "pyramid", output=folder / "o.png"),
        "method": lambda: orlimo.segment_file(good_png, "segment"),
        "threshold": lambda: orlimo.segment_file(good_png, "pyramid", threshold=300),
        "level-watershed": lambda: orlimo.segment_file(good_png, "watershed", level=1),
        "level-scale": lambda: orlimo.segment_file(good_png, "pyramid", level=1, scale=2.0),
        "level-past": lambda: orlimo.segment_file(good_png, "pyramid", level=149, output=folder / "o.png"),
        "labels-bmp": lambda: orlimo.segment_file(good_png, "pyramid", labels=folder / "l.bmp"),
        "unwritable": lambda: orlimo.segment_file(good_png, "pyramid", output=folder / "no" / "o.png"),
        "nul-input": lambda: orlimo.segment_file(str(good_png) + "\0junk", "pyramid"),
        "nul-output": lambda: orlimo.segment_file(good_png, "pyramid", output=str(folder / "o.png\0x")),
        "nul-labels": lambda: orlimo.segment_file(good_png, "pyramid", labels=b"l.png\0x"),
        "max-pixels": lambda: orlimo.segment_file(good_png, "pyramid", max_pixels=1000,
                                                  output=folder / "o.png"),
        "max-pixels-0": lambda: orlimo.segment_file(good_png, "pyramid", max_pixels=0),
        "max-pixels-text": lambda: orlimo.segment_file(good_png, "pyramid", max_pixels="9"),
        "threads-0": lambda: orlimo.segment_file(good_png, "pyramid", threads=0),
        "threads-text": lambda: orlimo.segment_file(good_png, "pyramid", threads="2"),
        "level-bool": lambda: orlimo.segment_file(good_png, "pyramid", level=True),
        "level-below": lambda: orlimo.segment_file(good_png, "pyramid", level=-149, output=folder / "o.png"),
    }
    return calls[kind]


@pytest.mark.parametrize("what,call,exception,words", BAD_CALLS, ids=[c[0] for c in BAD_CALLS])
def test_bad_input_raises(tmp_path, photos, what, call, exception, words):
    if isinstance(call, str):
        (tmp_path / "text.png").write_text("not a picture\n")
        call = file_call(call, tmp_path, photos["astronaut"][1])
    with pytest.raises(exception) as raised:
        call()
    assert words in str(raised.value)
    # Messages name the call's parameters, not the command-line tool's options.
    assert " --" not in f" {raised.value}"


def test_file_errors_carry_the_tools_failure_record(tmp_path):
    missing = tmp_path / "missing.png"
    with pytest.raises(OSError) as raised:
        orlimo.segment_file(missing, "watershed")
    assert raised.value.record == {"input": str(missing),
                                   "error": "cannot open: No such file or directory"}
    assert str(raised.value) == f"{missing}: cannot open: No such file or directory"


def test_non_contiguous_arrays_are_copied_not_refused(photos):
    array, _ = photos["astronaut"]
    view = np.zeros((array.shape[0] * 2, array.shape[1], 3), np.uint8)[::2]
    view[...] = array
    assert not view.flags.c_contiguous
    assert np.array_equal(orlimo.watershed(view).image, orlimo.watershed(array).image)
