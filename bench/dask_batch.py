#!/usr/bin/python3
"""Times a folder of photographs through orlimo.distributed.segment_files on a two-worker
local Dask cluster against the README's `xargs -P 2` line over orlimo-segment, and checks
that both wrote the same files. By hand only: CI does not run it.

    /usr/bin/python3 bench/dask_batch.py [--build build/release] [--count 64] [--method pyramid]

Prints wall seconds and CPU seconds (user + system of every process involved) for each, so
that a machine shared with other work can be judged from the CPU figures.
"""
import argparse
import filecmp
import importlib.util
import os
import resource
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


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def self_cpu():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def run_xargs(tool, folder, out, method):
    os.makedirs(out)
    command = (f"find {folder} -name '*.png' -print0 | "
               f"xargs -0 -n 8 -P 2 {tool} {method} -q -o {out}/")
    cpu, start = children_cpu(), time.perf_counter()
    subprocess.run(command, shell=True, check=True)
    return time.perf_counter() - start, children_cpu() - cpu


def run_dask(paths, out, method):
    from distributed import Client, LocalCluster

    import orlimo.distributed
    start = time.perf_counter()
    cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                           dashboard_address=None)
    client = Client(cluster)
    startup = time.perf_counter() - start
    before = sum(client.run(self_cpu).values())
    cpu, start = self_cpu(), time.perf_counter()
    records = orlimo.distributed.segment_files(paths, method, out, client=client)
    wall = time.perf_counter() - start
    cpu = self_cpu() - cpu + sum(client.run(self_cpu).values()) - before
    client.close()
    cluster.close()
    failed = [r for r in records if "error" in r]
    if failed:
        sys.exit(f"dask_batch: {len(failed)} files failed, first: {failed[0]}")
    engine = sum(r["seconds"] for r in records)
    return startup, wall, cpu, engine


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--count", type=int, default=64)
    parser.add_argument("--method", default="pyramid")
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
        xargs_wall, xargs_cpu = run_xargs(tool, folder, os.path.join(work, "xargs"),
                                          args.method)
        print(f"xargs -n 8 -P 2 orlimo-segment: {xargs_wall:7.2f} s wall, "
              f"{xargs_cpu:7.2f} s CPU")
        startup, wall, cpu, engine = run_dask(paths, os.path.join(work, "dask"), args.method)
        print(f"segment_files, 2 workers:      {wall:7.2f} s wall, {cpu:7.2f} s CPU "
              f"(engine calls {engine:.2f} s; cluster start {startup:.2f} s not counted)")
        print(f"dask / xargs: wall {wall / xargs_wall:.3f}, CPU {cpu / xargs_cpu:.3f}")
        names = sorted(os.listdir(os.path.join(work, "xargs")))
        _, mismatch, errors = filecmp.cmpfiles(os.path.join(work, "xargs"),
                                               os.path.join(work, "dask"), names, shallow=False)
        print(f"outputs: {len(names)} files, {len(mismatch) + len(errors)} differ")


if __name__ == "__main__":
    main()
