"""Batches of image files on a Dask cluster: one task per file, so that a worker holds one
image at a time, with the files written exactly as `orlimo-segment -o OUT_DIR/` writes them.

    import orlimo.distributed
    records = orlimo.distributed.segment_files(paths, "pyramid", "out/")

Every worker needs the orlimo module on its PYTHONPATH (see the README). Scripts that start
a local cluster (segment_files without a client does) must guard their top level with
`if __name__ == "__main__":`, since the worker processes import the main module.

The worker processes of a cluster that segment_files starts are given orlimo-segment's
heap (see prepare_workers); a cluster of your own can be given it with
orlimo.distributed.prepare_workers(client).
"""
import os

from . import _orlimo, segment_file

__all__ = ["segment_files", "prepare_workers"]

_LABEL_FORMATS = {True: "png", "png": "png", "tif": "tif", "tiff": "tif"}


def _segment_one(path, method, output, threshold, labels, threads):
    """One file on a worker; a failure becomes the tool's error record."""
    try:
        return segment_file(path, method, threshold=threshold, output=output, labels=labels,
                            threads=threads)
    except (OSError, MemoryError, ValueError) as error:
        record = getattr(error, "record", None)
        return record if record is not None else {"input": path, "error": str(error)}


class _BatchHeap:
    """Worker plugin: orlimo-segment's heap in each worker process, those started later too."""
    name = "orlimo-batch-heap"

    def setup(self, worker):
        _orlimo._use_batch_heap()


def prepare_workers(client):
    """Give every worker process of client's cluster, and every one that joins or replaces
    them later, the heap that orlimo-segment runs with.

    With the C library's defaults a long-lived worker maps most of each run's arrays anew and
    gives them back after, so every file pays again for writing its memory the first time
    (about twice the CPU of `orlimo-segment` on the same files); with this, freed memory up to
    128 MB is kept for the next file. It is a setting of the whole worker process: use it on
    workers that do little else than segment images. segment_files does it for the cluster it
    starts itself, never for one it is given.
    """
    client.register_worker_plugin(_BatchHeap())


# What the cluster segment_files starts leaves out or does less often than Dask's defaults:
# the workers' statistical profiler (the running task's stack every 10 ms, for a dashboard a
# batch does not need) and the event-loop, system and memory checks of every process (every
# 20, 500 and 100 ms). Idle, two workers and their scheduler then take 0.27 s of CPU in 9 s
# instead of 0.93 s.
_BATCH_CLUSTER_CONFIG = {
    "distributed.worker.profile.enabled": False,
    "distributed.admin.tick.interval": "200ms",
    "distributed.admin.system-monitor.interval": "2s",
    "distributed.worker.memory.monitor-interval": "500ms",
}


def _local_client(n_workers=None, **cluster_options):
    """The cluster segment_files starts: single-threaded worker processes, one per core by
    default, prepared, with _BATCH_CLUSTER_CONFIG."""
    import dask
    from distributed import Client, LocalCluster
    with dask.config.set(_BATCH_CLUSTER_CONFIG):
        cluster = LocalCluster(n_workers=n_workers or os.cpu_count() or 1, threads_per_worker=1,
                               processes=True, **cluster_options)
    client = Client(cluster)
    prepare_workers(client)
    return client


def segment_files(paths, method, out_dir, threshold=20, client=None, labels=False,
                  progress=False, threads=None):
    """Segment image files as Dask tasks and return their JSON records in input order.

    paths: an iterable of image files (not a single name), readable by the workers under
        these names (a shared file system on a real cluster). Relative names are made
        absolute in this process's working directory before they are sent, and the records
        name them so.
    method: "watershed", "pyramid" or "watershed-pyramid".
    out_dir: folder for OUT_DIR/NAME.png (created if missing; made absolute like paths),
        NAME being the file name without its extension, as `orlimo-segment -o OUT_DIR/` names them.
    threshold: colour threshold of the pyramids, 0 to 255.
    client: a distributed.Client; None uses the current client, or starts a local cluster
        with one single-threaded worker process per core for this call (prepared with
        prepare_workers).
    labels: False, or True / "png" for OUT_DIR/NAME-labels.png (16-bit), "tif" for
        OUT_DIR/NAME-labels.tif (32-bit, needed past 65535 regions).
    progress: show the distributed progress bar while the batch runs.
    threads: the most threads each file's segmentation uses, 1 or more. None takes 1 on
        the local cluster this call starts (a worker per processor already), and on a
        client's cluster one per processor a worker may run on, up to 8: give 1 there too
        when its workers are as many as the processors.

    Each record is orlimo.segment_file()'s dict; a file that fails gives the tool's error
    record {"input": ..., "error": ...} (a task that failed on the cluster too, for instance
    after its workers died too often) and the others go on. A result lost with a worker that
    died after finishing it is computed again, not reported as a failure; temporaries that a
    killed task left in out_dir are removed by the next task that writes there.
    Raises TypeError when paths is a single name, ValueError before anything runs for a bad
    method, threshold, labels or threads value, or when two inputs would write the same file.
    """
    from distributed import default_client, wait
    from distributed import progress as show_progress

    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths must be an iterable of file names, not a single name "
                        f"({paths!r}); pass [{paths!r}] for one file")
    # Workers may run in another working directory, or on another machine.
    paths = [os.path.abspath(os.fsdecode(p)) for p in paths]
    out_dir = os.path.abspath(os.fsdecode(out_dir))
    if labels not in (False, None) and labels not in _LABEL_FORMATS:
        raise ValueError(f"labels must be False, True, 'png' or 'tif', not {labels!r}")
    label_format = _LABEL_FORMATS.get(labels) if labels else None
    if threads is not None and (isinstance(threads, bool) or not isinstance(threads, int)
                                or not 1 <= threads <= 1024):
        raise ValueError(f"threads must be None or a whole number from 1 to 1024, not {threads!r}")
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
    if threads is None and own_client is not None:
        threads = 1
    try:
        futures = client.map(_segment_one, paths, [method] * len(paths), outputs,
                             [threshold] * len(paths), label_paths, [threads] * len(paths),
                             pure=False)
        if progress:
            show_progress(futures)
        wait(futures)
        # A result held by a worker that died since is computed again: result() waits for it,
        # whatever status the future shows meanwhile. Only a task that failed is a failure.
        records = []
        for path, future in zip(paths, futures):
            try:
                records.append(future.result())
            except Exception as error:
                records.append({"input": path, "error": f"the task failed: {error!r}"})
        return records
    finally:
        if own_client is not None:
            cluster = own_client.cluster
            own_client.close()
            cluster.close()
