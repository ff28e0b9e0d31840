"""A batch on a two-worker local Dask cluster: the tool's files and records, in input order,
an unreadable file that gives its error record without stopping the others, relative names,
a worker that dies with finished results (after the batch or in the middle of it), and what
killed tasks left behind."""
import json
import os
import pathlib
import signal
import subprocess
import time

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
        (dict(method="pyramid", threads=0), "threads must be None or a whole number from 1"),
        (dict(method="pyramid", extra=True), "would both be written to"),
    ]
    for options, words in cases:
        paths = [path, path] if options.pop("extra", False) else [path]
        with pytest.raises(ValueError, match=words):
            orlimo.distributed.segment_files(paths, out_dir=tmp_path / "out", **options)
    assert not (tmp_path / "out").exists()


def test_batch_takes_relative_names_from_the_callers_folder(cluster, photos, tmp_path,
                                                           monkeypatch):
    # The workers started before this change of folder: names must reach them absolute.
    folder = tmp_path / "here"
    folder.mkdir()
    for name in ("coffee", "rocket"):
        (folder / f"{name}.png").write_bytes(open(photos[name][1], "rb").read())
    monkeypatch.chdir(folder)
    with distributed.Client(cluster) as client:
        records = orlimo.distributed.segment_files(["coffee.png", "./rocket.png"], "watershed",
                                                   "out", client=client)
    assert [r.get("error") for r in records] == [None, None]
    assert [r["input"] for r in records] == [str(folder / "coffee.png"), str(folder / "rocket.png")]
    assert [r["output"] for r in records] == [str(folder / "out" / "coffee.png"),
                                              str(folder / "out" / "rocket.png")]
    assert sorted(p.name for p in (folder / "out").iterdir()) == ["coffee.png", "rocket.png"]


def test_batch_refuses_a_single_name_as_paths(photos, tmp_path):
    path = photos["coffee"][1]
    for single in (path, path.encode(), pathlib.Path(path)):
        with pytest.raises(TypeError, match="not a single name"):
            orlimo.distributed.segment_files(single, "pyramid", tmp_path / "out")
    assert not (tmp_path / "out").exists()


def dead_pid():
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


def test_batch_removes_what_killed_tasks_left_and_keeps_live_ones(cluster, photos, tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    stale = out / f".coffee.png.orlimo-tmp-{dead_pid()}-aB3xYz"
    live = out / f".coffee.png.orlimo-tmp-{os.getpid()}-aB3xYz"
    stale.write_bytes(b"half a PNG")
    live.write_bytes(b"being written")
    with distributed.Client(cluster) as client:
        records = orlimo.distributed.segment_files([photos["coffee"][1]], "pyramid", out,
                                                   client=client)
    assert "error" not in records[0]
    assert not stale.exists()
    assert live.exists()


def wait_then_kill_a_holder(real_wait, client, killed):
    """distributed.wait, after which the worker holding the first result is killed and both
    the scheduler and the client have seen it go: the results it held are lost, to be
    computed again."""

    def wait(futures, **kwargs):
        done = real_wait(futures, **kwargs)
        holder = next(iter(client.who_has(futures)[futures[0].key]))
        pid = client.run(os.getpid, workers=[holder])[holder]
        os.kill(pid, signal.SIGKILL)
        killed.append(pid)
        # Until this client has heard of the loss too, the lost future still reads finished
        # and the gathering would not meet the loss at all.
        heard = False
        for _ in range(30000):
            heard = heard or futures[0].status != "finished"
            if heard and holder not in client.scheduler_info()["workers"]:
                break
            time.sleep(0.001)
        assert heard, "this client never heard that the result was lost"
        assert holder not in client.scheduler_info()["workers"], "the worker never left"
        return done

    return wait


def test_results_lost_with_a_dead_worker_are_computed_again_not_failed(tool, photos, tmp_path,
                                                                     monkeypatch):
    names = ["astronaut", "coffee", "rocket", "camera-grey"]
    paths = [photos[name][1] for name in names]
    killed = []
    # One worker: the lost results wait for its restart, so they are not computed again
    # before the batch gathers them.
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as local, \
            distributed.Client(local) as client:
        monkeypatch.setattr(distributed, "wait",
                            wait_then_kill_a_holder(distributed.wait, client, killed))
        records = orlimo.distributed.segment_files(paths, "pyramid", tmp_path / "ours",
                                                   client=client)
    assert killed
    assert [r.get("error") for r in records] == [None] * len(paths)
    done = subprocess.run([tool, "--json", "-q", "-o", str(tmp_path / "theirs") + "/",
                           "pyramid", *paths], capture_output=True, check=True)
    expected = [json.loads(line) for line in done.stdout.splitlines()]
    assert [comparable(r) for r in records] == [comparable(r) for r in expected]
    for name in names:
        stem = name + ".png"
        assert (tmp_path / "ours" / stem).read_bytes() == (tmp_path / "theirs" / stem).read_bytes()


def kill_a_holder_mid_batch(real_wait, client, seen):
    """distributed.wait that, once the first file is done and others still run or wait, kills
    the worker holding that result; then waits for the whole batch as the real one does."""

    def wait(futures, **kwargs):
        real_wait(futures, return_when="FIRST_COMPLETED")
        done = next(f for f in futures if f.done())
        seen["pending"] = sum(not f.done() for f in futures)
        holder = next(iter(client.who_has([done])[done.key]))
        os.kill(client.run(os.getpid, workers=[holder])[holder], signal.SIGKILL)
        seen["killed"] = holder
        return real_wait(futures, **kwargs)

    return wait


def test_a_worker_dying_mid_batch_fails_no_file(tool, photos, tmp_path, monkeypatch):
    # Eight files, so that several are still to run when the first one is done.
    folder = tmp_path / "in"
    folder.mkdir()
    names = ["astronaut", "coffee", "rocket", "camera-grey"]
    paths = []
    for i in range(8):
        path = folder / f"photo{i}.png"
        path.write_bytes(pathlib.Path(photos[names[i % len(names)]][1]).read_bytes())
        paths.append(str(path))
    seen = {}
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as local, \
            distributed.Client(local) as client:
        monkeypatch.setattr(distributed, "wait",
                            kill_a_holder_mid_batch(distributed.wait, client, seen))
        records = orlimo.distributed.segment_files(paths, "pyramid", tmp_path / "ours",
                                                   client=client)
    assert "killed" in seen
    assert seen["pending"] > 0, "the batch was over before the worker died"
    assert [r.get("error") for r in records] == [None] * len(paths)
    done = subprocess.run([tool, "--json", "-q", "-o", str(tmp_path / "theirs") + "/",
                           "pyramid", *paths], capture_output=True, check=True)
    expected = [json.loads(line) for line in done.stdout.splitlines()]
    assert [comparable(r) for r in records] == [comparable(r) for r in expected]
    for i in range(8):
        stem = f"photo{i}.png"
        assert (tmp_path / "ours" / stem).read_bytes() == (tmp_path / "theirs" / stem).read_bytes()


def test_prepared_workers_keep_their_memory_from_file_to_file(tmp_path):
    """A worker that segments file after file: with the C library's heap every run writes
    its memory for the first time again; prepared (also a worker that replaced a prepared
    one) it reuses what the last run freed."""
    from PIL import Image
    from skimage import data
    path = tmp_path / "astronaut-512.png"
    Image.fromarray(data.astronaut()).save(path)

    def faults_of_later_runs(path, out_dir):
        import resource
        import orlimo
        # The second run still takes some fresh memory beside what the first left kept.
        for run in ("first", "second"):
            orlimo.segment_file(path, "pyramid", output=os.path.join(out_dir, f"{run}.png"))
        before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
        for run in range(2):
            orlimo.segment_file(path, "pyramid", output=os.path.join(out_dir, f"{run}.png"))
        return resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before

    def faults(prepared):
        out_dir = tmp_path / ("prepared" if prepared else "plain")
        out_dir.mkdir()
        with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                      dashboard_address=None) as local, \
                distributed.Client(local) as client:
            if prepared:
                orlimo.distributed.prepare_workers(client)
                client.restart()
            return client.submit(faults_of_later_runs, str(path), str(out_dir)).result()

    plain, prepared = faults(False), faults(True)
    # 512² runs touch about 25 MB, some 6000 pages, each time.
    assert plain > 3000 and prepared * 4 < plain, (plain, prepared)
