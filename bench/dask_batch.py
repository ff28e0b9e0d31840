#!/usr/bin/python3
"""Times a folder of photographs through orlimo.distributed.segment_files on a two-worker
local Dask cluster against the README's `xargs -P 2` line over orlimo-segment, and checks
that both wrote the same files. By hand only: CI does not run it.

    /usr/bin/python3 bench/dask_batch.py [--build build/release] [--count 40] [--method pyramid]
                                         [--rounds 3] [--default-heap]

Prints wall seconds and CPU seconds (user + system of every process involved) for each, so
that a machine shared with other work can be judged from the CPU figures, and the minor page
faults and system seconds of the processes that segment (the tool's, the workers). The two
take turns ROUNDS times on one cluster (started once, not counted, as segment_files starts
its own, or as LocalCluster starts one with --default-heap); the medians and each round's
ratios close the printout.
"""
import argparse
import filecmp
import importlib.util
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def load_make_photos():
    spec = importlib.util.spec_from_file_location(
        "make_photos", os.path.join(ROOT, "bench", "make_photos.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def write_photos(folder, count):
    """count PNGs from 512² to 1024², the photographs cycled and the sizes stepped."""
    from PIL import Image
    photos = load_make_photos()
    sources = [photos.load(name) for name in photos.PHOTOS]
    paths = []
    for i in range(count):
        side = 512 + (512 * i) // max(count - 1, 1)
        path = os.path.join(folder, "photo%02d-%d.png" % (i, side))
        Image.fromarray(photos.resized(sources[i % len(sources)], side, side)).save(path)
        paths.append(path)
    return paths


def usage_of(who):
    """CPU seconds, minor page faults and system seconds."""
    usage = resource.getrusage(who)
    return (usage.ru_utime + usage.ru_stime, usage.ru_minflt, usage.ru_stime)


def self_usage():
    return usage_of(resource.RUSAGE_SELF)


def difference(after, before):
    return tuple(a - b for a, b in zip(after, before))


def run_xargs(tool, folder, out, method):
    os.makedirs(out)
    command = (f"find {folder} -name '*.png' -print0 | "
               f"xargs -0 -n 8 -P 2 {tool} {method} -q -o {out}/")
    before, start = usage_of(resource.RUSAGE_CHILDREN), time.perf_counter()
    subprocess.run(command, shell=True, check=True)
    wall = time.perf_counter() - start
    return (wall,) + difference(usage_of(resource.RUSAGE_CHILDREN), before)


def start_cluster(default_heap):
    """Two workers, as segment_files starts its own cluster (started once here, for every
    round); with default_heap, workers as a LocalCluster starts them."""
    from distributed import Client, LocalCluster
    import orlimo.distributed
    if default_heap:
        cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        return cluster, Client(cluster)
    client = orlimo.distributed._local_client(2, dashboard_address=None)
    return client.cluster, client


def workers_usage(client):
    return tuple(sum(values) for values in zip(*client.run(self_usage).values()))


def run_dask(client, paths, out, method):
    import orlimo.distributed
    workers, mine, start = workers_usage(client), self_usage(), time.perf_counter()
    records = orlimo.distributed.segment_files(paths, method, out, client=client)
    wall = time.perf_counter() - start
    worker_part = difference(workers_usage(client), workers)
    cpu = difference(self_usage(), mine)[0] + worker_part[0]
    failed = [r for r in records if "error" in r]
    if failed:
        sys.exit(f"dask_batch: {len(failed)} files failed, first: {failed[0]}")
    engine = sum(r["seconds"] for r in records)
    return wall, cpu, worker_part[1], worker_part[2], engine


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--count", type=int, default=40)
    parser.add_argument("--method", default="pyramid")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--default-heap", action="store_true",
                        help="a plain LocalCluster: the workers' heap as the C library sets it")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    tool = os.path.join(build, "tools", "orlimo-segment")
    # Workers inherit the environment, so they find the module too.
    os.environ["PYTHONPATH"] = os.path.join(build, "python")
    sys.path.insert(0, os.environ["PYTHONPATH"])

    with tempfile.TemporaryDirectory() as work:
        folder = os.path.join(work, "photos")
        os.makedirs(folder)
        paths = write_photos(folder, args.count)
        pixels = sum(int(p.rsplit("-", 1)[1][:-4]) ** 2 for p in paths) / 1e6
        print(f"{len(paths)} photographs, 512² to 1024², {pixels:.1f} megapixels, "
              f"method {args.method}, {os.cpu_count()} cores")
        start = time.perf_counter()
        cluster, client = start_cluster(args.default_heap)
        print(f"cluster of 2 workers started in {time.perf_counter() - start:.2f} s "
              f"(not counted), {'default heap' if args.default_heap else 'prepared'}")
        xargs_runs, dask_runs = [], []
        for round_ in range(args.rounds):
            x_out = os.path.join(work, f"xargs{round_}")
            d_out = os.path.join(work, f"dask{round_}")
            x = run_xargs(tool, folder, x_out, args.method)
            d = run_dask(client, paths, d_out, args.method)
            xargs_runs.append(x)
            dask_runs.append(d)
            print(f"round {round_ + 1}: xargs {x[0]:6.2f} s wall {x[1]:6.2f} s CPU "
                  f"{x[2]:8d} faults {x[3]:5.2f} s sys | segment_files {d[0]:6.2f} s wall "
                  f"{d[1]:6.2f} s CPU {d[2]:8d} faults {d[3]:5.2f} s sys (engine {d[4]:.2f} s)"
                  f" | wall {d[0] / x[0]:.3f} CPU {d[1] / x[1]:.3f}", flush=True)
            names = sorted(os.listdir(x_out))
            _, mismatch, errors = filecmp.cmpfiles(x_out, d_out, names, shallow=False)
            if mismatch or errors or len(names) != len(paths):
                sys.exit(f"dask_batch: outputs differ: {len(names)} files, "
                         f"{len(mismatch) + len(errors)} differ")
        client.close()
        cluster.close()
        median = statistics.median
        xw, xc = median(r[0] for r in xargs_runs), median(r[1] for r in xargs_runs)
        dw, dc = median(r[0] for r in dask_runs), median(r[1] for r in dask_runs)
        print(f"medians over {args.rounds} rounds:")
        print(f"xargs -n 8 -P 2 orlimo-segment: {xw:7.2f} s wall, {xc:7.2f} s CPU, "
              f"{median(r[2] for r in xargs_runs):8.0f} faults, "
              f"{median(r[3] for r in xargs_runs):5.2f} s sys")
        print(f"segment_files, 2 workers:      {dw:7.2f} s wall, {dc:7.2f} s CPU, "
              f"{median(r[2] for r in dask_runs):8.0f} faults, "
              f"{median(r[3] for r in dask_runs):5.2f} s sys")
        print(f"segment_files / xargs: wall {dw / xw:.3f}, CPU {dc / xc:.3f} "
              f"(rounds: wall {', '.join(f'{d[0] / x[0]:.3f}' for x, d in zip(xargs_runs, dask_runs))}"
              f"; CPU {', '.join(f'{d[1] / x[1]:.3f}' for x, d in zip(xargs_runs, dask_runs))})")
        print(f"outputs: {len(paths)} files per run, identical in every round")


if __name__ == "__main__":
    main()
