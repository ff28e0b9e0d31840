"""What Python users expect of the module: arrays that went through pickle, the dtypes
skimage hands out converted as img_as_ubyte converts them, shapes in NumPy's order, the
memory check before a run, negative levels everywhere, picklable results, a version, a
lazily imported orlimo.distributed and real signatures."""
import inspect
import pickle
import re
import subprocess
import sys
import pathlib

import numpy as np
import pytest
from skimage.util import img_as_ubyte

import orlimo

ROOT = pathlib.Path(__file__).resolve().parents[2]


def test_uint8_arrays_that_went_through_pickle_are_accepted(photos):
    array, _ = photos["coffee"]
    copied = pickle.loads(pickle.dumps(array))
    assert copied.dtype == np.uint8 and copied.dtype is not np.dtype(np.uint8)
    assert np.array_equal(orlimo.watershed(copied).labels, orlimo.watershed(array).labels)
    assert orlimo.pyramid(copied).region_counts == orlimo.pyramid(array).region_counts


def edge_values(dtype):
    """Samples around every rounding edge of the conversion, in an H x W x 3 image."""
    if dtype == np.bool_:
        values = np.array([False, True] * 24)
    elif dtype == np.uint16:
        values = np.array([0, 1, 255, 256, 257, 511, 32767, 32768, 65279, 65280, 65535] * 4 +
                          [1000, 2000, 40000, 9])
    else:
        steps = np.arange(256, dtype=np.float64) / 255
        half = (np.arange(255, dtype=np.float64) + 0.5) / 255
        values = np.concatenate([steps, half, np.nextafter(half, 0), np.nextafter(half, 1),
                                 [-1.0, -0.75, -0.5 / 255, -0.0, 1.0]])
    values = values.astype(dtype)
    size = values.size - values.size % 24
    return values[:size].reshape(-1, 8, 3)


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.float16, np.uint16, np.bool_])
def test_other_dtypes_are_converted_as_img_as_ubyte_converts_them(dtype):
    image = edge_values(dtype)
    expected = img_as_ubyte(image)
    # A pickle holds the converted input the pyramid was built from.
    converted = orlimo.pyramid(image).__reduce__()[1][0]
    assert np.array_equal(converted, expected)
    assert np.array_equal(orlimo.watershed(image).image, orlimo.watershed(expected).image)
    grey = image[:, :, 0]
    assert np.array_equal(orlimo.pyramid(grey).__reduce__()[1][0][:, :, 1], img_as_ubyte(grey))


def test_uint16_images_with_small_values_are_kept_as_img_as_ubyte_keeps_them():
    small = np.array([[0, 7, 255], [3, 200, 100]], np.uint16)
    with pytest.warns(UserWarning):
        expected = img_as_ubyte(small)
    assert np.array_equal(expected, small)  # what img_as_ubyte does: no scaling
    assert np.array_equal(orlimo.pyramid(small).__reduce__()[1][0][:, :, 0], expected)


@pytest.mark.parametrize("bad", [1.0 + 1e-6, -1.0 - 1e-6, 255.0])
def test_floats_outside_minus_one_to_one_are_refused_as_img_as_ubyte_refuses_them(bad):
    image = np.full((4, 4, 3), 0.5)
    image[2, 1, 0] = bad
    with pytest.raises(ValueError):
        img_as_ubyte(image)
    with pytest.raises(ValueError, match="between -1 and 1"):
        orlimo.watershed(image)


def test_sizes_are_numpy_shapes_height_first(photos):
    image = np.zeros((20, 13, 3), np.uint8)
    image[5:, 4:] = 200
    ws = orlimo.watershed(image)
    p = orlimo.pyramid(image, threshold=30, base="watershed")
    assert ws.shape == p.shape == (20, 13) == ws.labels.shape
    assert (p.height, p.width) == (20, 13)
    assert "shape=(20, 13)" in repr(ws) and "shape=(20, 13)" in repr(p)
    assert "threshold 30" in repr(p) and "watershed basins" in repr(p)
    with pytest.raises(ValueError, match=re.escape("shape (0, 13, 3) has no pixels")):
        orlimo.watershed(image[:0])


# 46000 x 46000: fewer pixels than the engine counts, far more memory than the estimate
# finds; broadcast views claim the size without the memory.
HUGE_SHAPE = (46000, 46000, 3)


@pytest.mark.parametrize("dtype", [np.uint8, np.float64])
@pytest.mark.parametrize("call", [orlimo.watershed,
                                  lambda a: orlimo.pyramid(a),
                                  lambda a: orlimo.pyramid(a, base="watershed")],
                         ids=["watershed", "pyramid", "watershed-pyramid"])
def test_images_larger_than_memory_are_refused_before_anything_is_allocated(call, dtype):
    huge = np.broadcast_to(np.zeros((1, 1, 3), dtype), HUGE_SHAPE)
    with pytest.raises(MemoryError) as raised:
        call(huge)
    assert re.fullmatch(r"not enough memory to segment the image of shape \(46000, 46000, 3\): "
                        r"it needs about [0-9.]+ GB, [0-9.]+ [GM]B are available",
                        str(raised.value)), str(raised.value)


def test_segment_file_counts_negative_levels_from_the_top(photos, tmp_path):
    _, path = photos["rocket"]
    top = orlimo.segment_file(path, "pyramid", output=tmp_path / "top.png",
                              labels=tmp_path / "top-l.png")
    n = top["levels"]
    for level, expected_level in [(-1, n - 1), (-2, n - 2), (-n, 0)]:
        ours = orlimo.segment_file(path, "pyramid", output=tmp_path / "neg.png",
                                   labels=tmp_path / "neg-l.png", level=level)
        plain = orlimo.segment_file(path, "pyramid", output=tmp_path / "pos.png",
                                    labels=tmp_path / "pos-l.png", level=expected_level)
        assert ours["level"] == plain["level"] == expected_level
        assert ours["regions"] == plain["regions"]
        for name in ("neg.png", "neg-l.png"):
            assert (tmp_path / name).read_bytes() == \
                (tmp_path / name.replace("neg", "pos")).read_bytes(), (level, name)
    p = orlimo.pyramid(photos["rocket"][0])
    assert np.array_equal(p.level_image(-2), p.level_image(n - 2))


def test_results_survive_a_pickle(photos):
    array, _ = photos["astronaut"]
    ws = orlimo.watershed(array)
    again = pickle.loads(pickle.dumps(ws))
    assert isinstance(again, orlimo.WatershedResult)
    assert np.array_equal(again.image, ws.image) and np.array_equal(again.labels, ws.labels)
    assert again.basin_count == ws.basin_count and again.shape == ws.shape
    for base in ("pixels", "watershed"):
        p = orlimo.pyramid(array, threshold=35, base=base)
        p.cut(7.0)  # what was shown is not part of the pickle: the levels are
        q = pickle.loads(pickle.dumps(p))
        assert isinstance(q, orlimo.Pyramid)
        assert (q.threshold, q.base, q.shape, q.basin_count) == (35, base, p.shape, p.basin_count)
        assert q.region_counts == p.region_counts and q.max_deviation == p.max_deviation
        for k in range(p.level_count):
            assert np.array_equal(q.level_image(k), p.level_image(k)), (base, k)
            assert np.array_equal(q.level_labels(k), p.level_labels(k)), (base, k)
        for got, expected in zip(q.cut(7.0), p.cut(7.0)):
            assert np.array_equal(got, expected)


def test_version_comes_from_the_projects_one_source(tool):
    declared = re.search(r"project\(Orlimo VERSION ([0-9.]+)",
                         (ROOT / "CMakeLists.txt").read_text()).group(1)
    assert orlimo.__version__ == declared
    shown = subprocess.run([tool, "--version"], capture_output=True, text=True, check=True)
    assert shown.stdout.strip().endswith(f"(Orlimo {declared})")


def test_distributed_is_an_attribute_imported_on_first_use():
    script = ("import sys, orlimo\n"
              "assert 'orlimo.distributed' not in sys.modules\n"
              "assert 'dask' not in sys.modules and 'distributed' not in sys.modules\n"
              "assert callable(orlimo.distributed.segment_files)\n"
              "assert sys.modules['orlimo.distributed'] is orlimo.distributed\n"
              "try:\n    orlimo.no_such_thing\nexcept AttributeError as e:\n    print(e)\n")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "has no attribute 'no_such_thing'" in done.stdout


def test_functions_and_methods_have_real_signatures():
    import orlimo.distributed
    expected = {
        orlimo.watershed: ["image"],
        orlimo.pyramid: ["image", "threshold", "base"],
        orlimo.segment_file: ["path", "method", "threshold", "output", "labels", "level",
                              "scale", "max_pixels", "threads"],
        orlimo.Pyramid.level_image: ["self", "k"],
        orlimo.Pyramid.level_labels: ["self", "k"],
        orlimo.Pyramid.cut: ["self", "scale"],
        orlimo.distributed.segment_files: ["paths", "method", "out_dir", "threshold",
                                           "client", "labels", "progress", "threads"],
    }
    for function, names in expected.items():
        signature = inspect.signature(function)
        assert list(signature.parameters) == names, function
        assert function.__doc__
    assert inspect.signature(orlimo.pyramid).parameters["threshold"].default == 20
    assert inspect.signature(orlimo.pyramid).parameters["base"].default == "pixels"
    text = orlimo.pyramid.__doc__ + inspect.getdoc(orlimo.Pyramid)
    assert "handle" not in str(inspect.signature(orlimo.watershed)) and text
