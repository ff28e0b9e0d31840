"""A batch on a two-worker local Dask cluster: the tool's files and records, in input order,
and an unreadable file that gives its error record without stopping the others."""
import json
import subprocess

import pytest

distributed = pytest.importorskip("distributed")

import orlimo.distributed  # noqa: E402


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as local:
        yield local


def tool_records(tool, method, paths, out_dir, *flags):
    done = subprocess.run([tool, "--json", "-q", "-o", str(out_dir) + "/", *flags, method,
                           *paths], capture_output=True)
    assert done.returncode == 2  # one input unreadable
    return [json.loads(line) for line in done.stdout.splitlines()]


def comparable(record):
    return {k: v for k, v in record.items() if k not in ("seconds", "output", "labels")}


def test_batch_equals_the_tool_file_for_file(cluster, tool, photos, tmp_path):
    bad = tmp_path / "broken.png"
    bad.write_bytes(b"\x89PNG\r\n\x1a\n but not really")
    paths = [photos["astronaut"][1], photos["coffee"][1], str(bad), photos["rocket"][1],
             photos["camera-grey"][1]]
    ours, theirs = tmp_path / "ours", tmp_path / "theirs"
    with distributed.Client(cluster):  # no client given: the current one is used
        records = orlimo.distributed.segment_files(paths, "watershed-pyramid", ours,
                                                   threshold=25)
    expected = tool_records(tool, "watershed-pyramid", paths, theirs, "-t", "25")
    assert [r["input"] for r in records] == paths
    assert [comparable(r) for r in records] == [comparable(r) for r in expected]
    # The unreadable file's record is the tool's own error record for it.
    assert records[2] == expected[2]
    assert set(records[2]) == {"input", "error"} and records[2]["error"]
    for record in records[:2] + records[3:]:
        name = record["output"].rsplit("/", 1)[1]
        assert record["output"] == str(ours / name)
        assert (ours / name).read_bytes() == (theirs / name).read_bytes(), name
    assert sorted(p.name for p in ours.iterdir()) == sorted(p.name for p in theirs.iterdir())


def test_batch_label_maps_equal_the_tools(cluster, tool, photos, tmp_path):
    paths = [photos["astronaut"][1], photos["rocket"][1]]
    with distributed.Client(cluster) as client:
        records = orlimo.distributed.segment_files(paths, "pyramid", tmp_path, client=client,
                                                   labels="tif")
    for path, record in zip(paths, records):
        stem = path.rsplit("/", 1)[1][:-4]
        assert record["labels"] == str(tmp_path / f"{stem}-labels.tif")
        ref = tmp_path / f"{stem}-tool.tif"
        subprocess.run([tool, "-q", "-o", str(tmp_path / "ref.png"), "--labels", str(ref),
                        "pyramid", path], check=True)
        assert (tmp_path / f"{stem}-labels.tif").read_bytes() == ref.read_bytes()


def test_batch_refuses_bad_arguments_before_running(tmp_path, photos):
    path = photos["astronaut"][1]
    cases = [
        (dict(method="segment"), "unknown method 'segment'"),
        (dict(method="pyramid", threshold=256), "threshold must be an integer from 0 to 255, not 256"),
        (dict(method="pyramid", labels="bmp"), "labels must be False, True, 'png' or 'tif'"),
        (dict(method="pyramid", extra=True), "would both be written to"),
    ]
    for options, words in cases:
        paths = [path, path] if options.pop("extra", False) else [path]
        with pytest.raises(ValueError, match=words):
            orlimo.distributed.segment_files(paths, out_dir=tmp_path / "out", **options)
    assert not (tmp_path / "out").exists()
