"""Batches of image files on a Dask cluster: one task per file, so that a worker holds one
image at a time, with the files written exactly as `orlimo-segment -o OUT_DIR/` writes them.

    import orlimo.distributed
    records = orlimo.distributed.segment_files(paths, "pyramid", "out/")

Every worker needs the orlimo module on its PYTHONPATH (see the README).
"""
import os

from . import _orlimo, segment_file

__all__ = ["segment_files"]

_LABEL_FORMATS = {True: "png", "png": "png", "tif": "tif", "tiff": "tif"}


def _segment_one(path, method, output, threshold, labels):
    """One file on a worker; a failure becomes the tool's error record."""
    try:
        return segment_file(path, method, threshold=threshold, output=output, labels=labels)
    except (OSError, MemoryError, ValueError) as error:
        record = getattr(error, "record", None)
        return record if record is not None else {"input": path, "error": str(error)}


def _local_client():
    from distributed import Client, LocalCluster
    cluster = LocalCluster(n_workers=os.cpu_count() or 1, threads_per_worker=1,
                           processes=True)
    return Client(cluster)


def segment_files(paths, method, out_dir, threshold=20, client=None, labels=False,
                  progress=False):
    """Segment image files as Dask tasks and return their JSON records in input order.

    paths: image files, readable by the workers under these names (a shared file system on
        a real cluster).
    method: "watershed", "pyramid" or "watershed-pyramid".
    out_dir: folder for OUT_DIR/NAME.png (created if missing), NAME being the file name
        without its extension, as `orlimo-segment -o OUT_DIR/` names them.
    threshold: colour threshold of the pyramids, 0 to 255.
    client: a distributed.Client; None uses the current client, or starts a local cluster
        with one single-threaded worker process per core for this call.
    labels: False, or True / "png" for OUT_DIR/NAME-labels.png (16-bit), "tif" for
        OUT_DIR/NAME-labels.tif (32-bit, needed past 65535 regions).
    progress: show the distributed progress bar while the batch runs.

    Each record is orlimo.segment_file()'s dict; a file that fails gives the tool's error
    record {"input": ..., "error": ...} (a worker lost while on it too) and the others go on.
    Raises ValueError before anything runs for a bad method, threshold or labels value, or
    when two inputs would write the same file.
    """
    from distributed import default_client, wait
    from distributed import progress as show_progress

    paths = [os.fsdecode(p) for p in paths]
    out_dir = os.fsdecode(out_dir)
    if labels not in (False, None) and labels not in _LABEL_FORMATS:
        raise ValueError(f"labels must be False, True, 'png' or 'tif', not {labels!r}")
    label_format = _LABEL_FORMATS.get(labels) if labels else None
    if not paths:
        return []
    outputs = [os.fsdecode(o) for o in _orlimo._batch_output_paths(
        os.fsencode(method), [os.fsencode(p) for p in paths],
        os.fsencode(os.path.join(out_dir, "")), threshold)]
    label_paths = [os.path.splitext(o)[0] + "-labels." + label_format if label_format
                   else None for o in outputs]
    os.makedirs(out_dir, exist_ok=True)

    own_client = None
    if client is None:
        try:
            client = default_client()
        except ValueError:
            client = own_client = _local_client()
    try:
        futures = client.map(_segment_one, paths, [method] * len(paths), outputs,
                             [threshold] * len(paths), label_paths, pure=False)
        if progress:
            show_progress(futures)
        wait(futures)
        records = []
        for path, future in zip(paths, futures):
            if future.status == "finished":
                records.append(future.result())
            else:
                records.append({"input": path, "error": f"the task failed: {future.exception()!r}"})
        return records
    finally:
        if own_client is not None:
            cluster = own_client.cluster
            own_client.close()
            cluster.close()
