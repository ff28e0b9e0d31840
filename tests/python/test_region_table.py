"""The region table (orlimo-segment --regions, Pyramid.region_table) against scikit-image's
regionprops on the same label map, for the three methods, a lower level and a scale cut."""
import csv

import numpy as np
import pytest
from skimage.measure import regionprops

import orlimo

COLUMNS = ["label", "pixels", "min_x", "min_y", "max_x", "max_y", "centroid_x", "centroid_y",
           "r_mean", "g_mean", "b_mean", "r_shown", "g_shown", "b_shown", "level"]


def read_table(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    assert rows[0] == COLUMNS
    return {name: np.array([float(r[i]) for r in rows[1:]]) for i, name in enumerate(COLUMNS)}


def tool_table(run_tool, tmp_path, method, path, *options):
    table_path = str(tmp_path / f"regions-{method}.csv")
    run = run_tool(method, path, "--regions", table_path, *options)
    return run, read_table(table_path)


def check_against_regionprops(table, labels, original, shown):
    props = regionprops(labels.astype(np.int64), intensity_image=original.astype(np.float64))
    assert len(props) == len(table["label"]) == labels.max()
    assert list(table["label"]) == [p.label for p in props]
    for i, p in enumerate(props):
        assert table["pixels"][i] == p.area
        min_row, min_col, max_row, max_col = p.bbox  # max exclusive
        assert (table["min_x"][i], table["min_y"][i]) == (min_col, min_row)
        assert (table["max_x"][i], table["max_y"][i]) == (max_col - 1, max_row - 1)
        assert table["centroid_x"][i] == pytest.approx(p.centroid[1], abs=1e-6)
        assert table["centroid_y"][i] == pytest.approx(p.centroid[0], abs=1e-6)
        means = [table[c][i] for c in ("r_mean", "g_mean", "b_mean")]
        assert means == pytest.approx(list(p.intensity_mean), abs=1e-6)
        # Every pixel of a region is shown in the region's colour.
        rows, cols = p.coords[:, 0], p.coords[:, 1]
        colour = [table[c][i] for c in ("r_shown", "g_shown", "b_shown")]
        assert (shown[rows, cols] == np.array(colour, dtype=np.uint8)).all()


@pytest.mark.parametrize("method", ["watershed", "pyramid", "watershed-pyramid"])
@pytest.mark.parametrize("photo", ["astronaut", "coffee"])
def test_tool_table_matches_regionprops_on_its_label_map(run_tool, photos, tmp_path, method,
                                                         photo):
    original, path = photos[photo]
    run, table = tool_table(run_tool, tmp_path, method, path)
    check_against_regionprops(table, run.labels, original, run.image)
    if method == "watershed":
        assert set(table["level"]) == {-1}
    else:
        assert set(table["level"]) == {run.record["levels"] - 1}


@pytest.mark.parametrize("options", [("--level", "2"), ("--scale", "6")])
def test_tool_table_of_a_level_or_cut_matches_regionprops(run_tool, photos, tmp_path, options):
    original, path = photos["astronaut"]
    run, table = tool_table(run_tool, tmp_path, "pyramid", path, *options)
    check_against_regionprops(table, run.labels, original, run.image)
    if options[0] == "--level":
        assert set(table["level"]) == {2}
    else:
        # A cut takes regions from several levels below the last.
        assert len(set(table["level"])) > 1
        assert table["level"].min() >= 0
        assert table["level"].max() <= run.record["levels"] - 2


@pytest.mark.parametrize("base,method", [("pixels", "pyramid"),
                                         ("watershed", "watershed-pyramid")])
@pytest.mark.parametrize("choice", [{}, {"level": 1}, {"scale": 6}])
def test_pyramid_region_table_equals_the_tools(run_tool, photos, tmp_path, base, method, choice):
    original, path = photos["coffee"]
    options = []
    if "level" in choice:
        options = ["--level", str(choice["level"])]
    if "scale" in choice:
        options = ["--scale", str(choice["scale"])]
    _, expected = tool_table(run_tool, tmp_path, method, path, *options)
    columns = orlimo.pyramid(original, base=base).region_table(**choice)
    assert list(columns) == COLUMNS
    assert columns["label"].dtype == np.uint32
    assert columns["centroid_x"].dtype == np.float64
    for name in COLUMNS:
        # The CSV holds six decimals.
        np.testing.assert_allclose(columns[name], expected[name], atol=5e-7, err_msg=name)


def test_region_table_refuses_a_level_and_a_scale_together(photos):
    pyramid = orlimo.pyramid(photos["rocket"][0])
    with pytest.raises(ValueError):
        pyramid.region_table(level=1, scale=4)
    with pytest.raises(IndexError):
        pyramid.region_table(level=pyramid.level_count)
