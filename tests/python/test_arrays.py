"""The array API against orlimo-segment on the same photographs: every image and label map
equal to the tool's file, byte for byte, and every count equal to its JSON record."""
import numpy as np
import pytest
from PIL import Image

import orlimo

COLOUR = ["astronaut", "coffee", "rocket"]
PYRAMID_BASES = [("pyramid", "pixels"), ("watershed-pyramid", "watershed")]


def assert_same_pixels(array, expected):
    assert array.dtype == expected.dtype and array.shape == expected.shape
    assert np.array_equal(array, expected), f"{np.count_nonzero(array != expected)} samples differ"


@pytest.mark.parametrize("name", COLOUR + ["camera-grey"])
def test_watershed_equals_the_tool(photos, run_tool, name):
    array, path = photos[name]
    ws = orlimo.watershed(array)
    ref = run_tool("watershed", path)
    assert_same_pixels(ws.image, ref.image)
    assert_same_pixels(ws.labels, ref.labels)
    assert ws.basin_count == ref.record["basins"] == ws.labels.max()


@pytest.mark.parametrize("name", COLOUR + ["camera-grey"])
@pytest.mark.parametrize("method,base", PYRAMID_BASES)
def test_pyramid_levels_and_cuts_equal_the_tool(photos, run_tool, name, method, base):
    array, path = photos[name]
    p = orlimo.pyramid(array, threshold=20, base=base)
    last = run_tool(method, path)
    assert p.level_count == last.record["levels"]
    assert p.region_counts == last.record["regionCounts"]
    assert np.float32(p.max_deviation) == np.float32(last.record["maxDeviation"])
    assert p.level_limit_reached == (p.level_count == 149)
    assert p.basin_count == last.record["basins"]
    # A cut first, so the levels after it must not show the cut in place of the last level.
    scales = [0.0, p.max_deviation / 3, 12.5, p.max_deviation]
    for scale in scales:
        image, labels, count = p.cut(scale)
        ref = run_tool(method, path, f"--scale={np.float32(scale)!r}")
        assert_same_pixels(image, ref.image)
        assert_same_pixels(labels, ref.labels)
        assert count == ref.record["regions"] == labels.max()
    n = p.level_count
    for k in sorted({0, 1, n // 2, n - 1}):
        ref = run_tool(method, path, f"--level={k}") if k != n - 1 else last
        assert_same_pixels(p.level_image(k), ref.image)
        assert_same_pixels(p.level_labels(k), ref.labels)
        assert p.region_counts[k] == ref.record["regions"] == p.level_labels(k).max()
    assert_same_pixels(p.level_image(-1), last.image)


@pytest.mark.parametrize("threshold", [0, 7, 60, 255])
def test_threshold_reaches_the_engine_as_in_the_tool(photos, run_tool, threshold):
    array, path = photos["coffee"]
    p = orlimo.pyramid(array, threshold=threshold)
    ref = run_tool("pyramid", path, "-t", str(threshold))
    assert p.region_counts == ref.record["regionCounts"]
    assert_same_pixels(p.level_image(-1), ref.image)


def test_rgba_is_segmented_as_its_rgb(photos, run_tool, tmp_path):
    array, _ = photos["logo-rgba"]
    assert array.shape[2] == 4
    array = array.copy()
    array[:, :, 3] = np.linspace(1, 255, array.shape[1], dtype=np.uint8)  # translucent
    path = str(tmp_path / "translucent.png")
    Image.fromarray(array).save(path)
    assert_same_pixels(orlimo.watershed(array).image, run_tool("watershed", path).image)
    rgb = np.ascontiguousarray(array[:, :, :3])
    assert_same_pixels(orlimo.watershed(array).image, orlimo.watershed(rgb).image)
    assert_same_pixels(orlimo.pyramid(array).level_image(-1), orlimo.pyramid(rgb).level_image(-1))


def test_grey_layouts_and_strided_arrays_give_the_same_result(photos):
    grey, _ = photos["camera-grey"]
    expected = orlimo.pyramid(grey, base="watershed")
    widened = np.repeat(grey[:, :, None], 3, axis=2)
    flipped_twice = np.ascontiguousarray(grey[::-1])[::-1]          # negative row stride
    fortran = np.asfortranarray(widened)
    padded = np.zeros((grey.shape[0], grey.shape[1], 8), np.uint8)[:, :, 1:4]
    padded[...] = widened                                          # channel view of a wider array
    # The watershed reads a packed RGB array where it lies and copies the others first.
    lent_before = widened.copy()
    lent = orlimo.watershed(widened)
    assert np.array_equal(widened, lent_before)
    for variant in [grey[:, :, None], widened, flipped_twice, fortran, padded]:
        got = orlimo.pyramid(variant, base="watershed")
        assert got.region_counts == expected.region_counts
        assert_same_pixels(got.level_image(-1), expected.level_image(-1))
        basins = orlimo.watershed(variant)
        assert_same_pixels(basins.image, lent.image)
        assert_same_pixels(basins.labels, lent.labels)
