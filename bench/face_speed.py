#!/usr/bin/python3
"""Engine time of the three segmentations from each face, side by side: the window's engine
calls (bench/WindowEngineRuns, the canvas's EngineCalls without a display), orlimo-segment
(one process, every run an input of its own, the engine seconds of its --json records) and
the Python module (orlimo.watershed / orlimo.pyramid on an array, many runs in one process,
timed around the call). By hand only: CI does not run it.

    /usr/bin/python3 bench/face_speed.py [--build DIR ...] [--sizes 6000x4000,1224x816]
                                         [--runs 2,12] [--rounds 2] [--methods ...]

Each face runs RUNS segmentations in one process; faces, builds and methods take turns, and
the whole is repeated ROUNDS times, so that a machine shared with other work slows all of
them alike. Prints per build, size, method and face the median engine seconds of a run with
the smallest and largest, and the process's minor page faults and system seconds per run
and its peak resident memory; then each face's median against the median of the three.
Several --build folders (e.g. an older revision's) are compared run for run.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
METHODS = ["watershed", "pyramid", "watershed-pyramid"]
FACES = ["window", "tool", "python"]

PYTHON_RUNS = r"""
import sys, time
import numpy as np
import orlimo
method, runs, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(path, "rb") as f:
    data = f.read()
header = data.split(maxsplit=4)
width, height = int(header[1]), int(header[2])
image = np.frombuffer(data[-width * height * 3:], np.uint8).reshape(height, width, 3)
for _ in range(runs):
    start = time.perf_counter()
    if method == "watershed":
        result = orlimo.watershed(image)
    else:
        result = orlimo.pyramid(image, 20, "pixels" if method == "pyramid" else "watershed")
    print(method, "%.3f" % (time.perf_counter() - start), flush=True)
    del result
"""


def run_measured(command, env=None):
    """Runs command; returns its standard output and (minor faults, system s, peak RSS MB)."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, env=env)
    out = process.stdout.read().decode()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"face_speed: {command[0]} failed with {process.returncode}")
    return out, (usage.ru_minflt, usage.ru_stime, usage.ru_maxrss / 1024)


def face_times(face, build, method, runs, photo, copies, scratch):
    if face == "window":
        out, usage = run_measured(
            [os.path.join(build, "bench", "window_engine_runs"), method, str(runs), photo])
        # Between them, the engine's console lines, as the window prints them.
        times = [float(line.split()[1]) for line in out.splitlines()
                 if line.startswith(method + " ")]
    elif face == "tool":
        out_dir = tempfile.mkdtemp(dir=scratch)
        out, usage = run_measured(
            [os.path.join(build, "tools", "orlimo-segment"), method, "--json", "-q", "-o",
             out_dir + "/"] + copies[:runs])
        times = [float(line.split('"seconds":')[1].split(",")[0].strip(" }"))
                 for line in out.splitlines()]
    else:
        env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
        out, usage = run_measured(
            ["/usr/bin/python3", "-c", PYTHON_RUNS, method, str(runs), photo], env)
        times = [float(line.split()[1]) for line in out.splitlines()]
    if len(times) != runs:
        sys.exit(f"face_speed: {face} printed {len(times)} times for {runs} runs")
    return times, usage


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", action="append")
    parser.add_argument("--sizes", default="6000x4000,1224x816")
    parser.add_argument("--runs", default="2,12", help="runs per process, one per size")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--methods", default=",".join(METHODS))
    parser.add_argument("--photo", default="coffee")
    args = parser.parse_args()
    builds = [os.path.abspath(b) for b in (args.build or [os.path.join(ROOT, "build", "release")])]
    sizes = args.sizes.split(",")
    runs = [int(r) for r in args.runs.split(",")]
    methods = args.methods.split(",")
    print(f"photograph {args.photo}, {os.cpu_count()} cores, load average "
          f"{os.getloadavg()[0]:.2f} at start", flush=True)

    results = {}  # (build, size, method, face) -> ([seconds], [usage per process])
    with tempfile.TemporaryDirectory() as scratch:
        images = {}
        for size in sizes:
            width, height = (int(v) for v in size.split("x"))
            # Written by another process: this one stays small, and so does what its
            # children are counted from before they exec (their peak includes it).
            subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "bench", "make_photos.py"),
                            "--names", args.photo, scratch, size], check=True,
                           stderr=subprocess.DEVNULL)
            path = os.path.join(scratch, f"{args.photo}-{width}x{height}.ppm")
            copies = []
            for i in range(max(runs)):
                copy = os.path.join(scratch, f"copy{i}-{size}.ppm")
                os.symlink(path, copy)
                copies.append(copy)
            images[size] = (path, copies)
        for round_ in range(args.rounds):
            for s, size in enumerate(sizes):
                for method in methods:
                    # Faces in turn, in an order that changes each round.
                    order = FACES[round_ % 3:] + FACES[:round_ % 3]
                    for face in order:
                        for build in builds:
                            times, usage = face_times(face, build, method, runs[s],
                                                      images[size][0], images[size][1], scratch)
                            entry = results.setdefault((build, size, method, face), ([], []))
                            entry[0].extend(times)
                            entry[1].append(usage)
            print(f"round {round_ + 1} done, load average {os.getloadavg()[0]:.2f}", flush=True)

    for build in builds:
        print(f"\n{build}")
        print(f"{'size':>10} {'method':>17} {'face':>6} {'median s':>9} {'min-max s':>15} "
              f"{'vs mid':>7} {'faults/run':>10} {'sys s/run':>9} {'peak MB':>8}")
        for s, size in enumerate(sizes):
            for method in methods:
                medians = {f: statistics.median(results[(build, size, method, f)][0])
                           for f in FACES}
                middle = statistics.median(medians.values())
                for face in FACES:
                    times, usages = results[(build, size, method, face)]
                    faults = statistics.median(u[0] for u in usages) / runs[s]
                    system = statistics.median(u[1] for u in usages) / runs[s]
                    peak = max(u[2] for u in usages)
                    print(f"{size:>10} {method:>17} {face:>6} {medians[face]:9.3f} "
                          f"{min(times):7.3f}-{max(times):<7.3f} "
                          f"{100 * (medians[face] / middle - 1):+6.1f}% {faults:10.0f} "
                          f"{system:9.3f} {peak:8.0f}")
                spread = 100 * (max(medians.values()) / min(medians.values()) - 1)
                print(f"{'':>10} {'':>17} {'':>6} slowest face / fastest: +{spread:.1f}%")


if __name__ == "__main__":
    main()
