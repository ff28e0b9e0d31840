"""segment_file writes the tool's files and returns its --json record."""
import json
import subprocess

import pytest

import orlimo


def record_without_time(record):
    return {k: v for k, v in record.items() if k != "seconds"}


def test_segment_file_writes_and_reports_what_the_tool_does(tool, photos, tmp_path):
    _, path = photos["rocket"]
    ours, theirs = tmp_path / "ours", tmp_path / "theirs"
    ours.mkdir()
    theirs.mkdir()
    cases = [
        ("watershed", {}, []),
        ("pyramid", {"level": 2}, ["--level", "2"]),
        ("watershed-pyramid", {"scale": 9.5, "threshold": 35}, ["--scale", "9.5", "-t", "35"]),
    ]
    for method, options, flags in cases:
        for labels in ("l.png", "l.tif"):
            record = orlimo.segment_file(path, method, output=ours / "o.png",
                                         labels=ours / labels, **options)
            done = subprocess.run([tool, "--json", "-o", str(theirs / "o.png"), "--labels",
                                   str(theirs / labels), *flags, method, path],
                                  capture_output=True, check=True)
            expected = json.loads(done.stdout)
            for key in ("output", "labels"):
                expected[key] = expected[key].replace(str(theirs), str(ours))
            assert record_without_time(record) == record_without_time(expected)
            for name in ("o.png", labels):
                assert (ours / name).read_bytes() == (theirs / name).read_bytes(), (method, name)


def test_one_thread_writes_what_every_thread_writes(photos, tmp_path):
    _, path = photos["astronaut"]
    for method in ("watershed", "pyramid", "watershed-pyramid"):
        for threads, name in ((None, "all"), (1, "one"), (3, "three")):
            orlimo.segment_file(path, method, output=tmp_path / f"{name}.png",
                                labels=tmp_path / f"{name}.tif", threads=threads)
        for suffix in ("png", "tif"):
            every = (tmp_path / f"all.{suffix}").read_bytes()
            assert (tmp_path / f"one.{suffix}").read_bytes() == every, (method, suffix)
            assert (tmp_path / f"three.{suffix}").read_bytes() == every, (method, suffix)


def test_default_output_lands_beside_the_input_as_the_tools(photos, tmp_path):
    _, path = photos["coffee"]
    record = orlimo.segment_file(path, "pyramid")
    assert record["output"].endswith("/coffee-pyramid.png")
    folder_record = orlimo.segment_file(path, "watershed", output=str(tmp_path / "new") + "/")
    assert folder_record["output"] == str(tmp_path / "new" / "coffee.png")
    assert (tmp_path / "new" / "coffee.png").stat().st_size > 0


def test_outputs_in_the_way_are_refused_before_anything_is_replaced(photos, tmp_path):
    _, path = photos["rocket"]
    (tmp_path / "o.png").write_bytes(b"earlier result")
    (tmp_path / "labels.png").mkdir()
    (tmp_path / "link.png").symlink_to("/dev/null")
    cases = [
        ({"labels": tmp_path / "labels.png"}, "it is a folder, not a regular file"),
        ({"labels": tmp_path / "link.png"}, "it is a symbolic link, not a regular file"),
        ({"output": tmp_path / "link.png"}, "it is a symbolic link, not a regular file"),
    ]
    for options, message in cases:
        options.setdefault("output", tmp_path / "o.png")
        with pytest.raises(OSError, match=message):
            orlimo.segment_file(path, "pyramid", **options)
        assert (tmp_path / "o.png").read_bytes() == b"earlier result"
    assert (tmp_path / "link.png").is_symlink()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["labels.png", "link.png", "o.png"]
