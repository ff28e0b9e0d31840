"""Engine calls from several threads at once give what they give one after the other: each
Pyramid owns its records, and one Pyramid's renders take turns."""
import threading

import numpy as np
from skimage import data

import orlimo
from conftest import small


def run_in_threads(functions):
    """Starts every function at once (after a barrier) and returns their results."""
    barrier = threading.Barrier(len(functions))
    results = [None] * len(functions)
    errors = []

    def worker(i):
        try:
            barrier.wait()
            results[i] = functions[i]()
        except BaseException as error:  # reported by the main thread
            errors.append(error)

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(len(functions))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors
    return results


def summary(p):
    """Everything a pyramid shows: counts, every level's image and labels, and two cuts."""
    levels = [(p.level_image(k), p.level_labels(k)) for k in range(p.level_count)]
    cuts = [p.cut(s) for s in (5.0, p.max_deviation / 2)]
    return p.region_counts, levels, cuts


def assert_same_summary(a, b):
    assert a[0] == b[0]
    for (ia, la), (ib, lb) in zip(a[1], b[1]):
        assert np.array_equal(ia, ib) and np.array_equal(la, lb)
    for ca, cb in zip(a[2], b[2]):
        assert np.array_equal(ca[0], cb[0]) and np.array_equal(ca[1], cb[1]) and ca[2] == cb[2]


# Large enough that two builds overlap in time.
IMAGES = [small(data.astronaut(), 192, 192), small(data.chelsea(), 200, 160)]


def test_two_pyramids_built_at_once_equal_sequential_ones():
    for base in ("pixels", "watershed"):
        sequential = [summary(orlimo.pyramid(image, base=base)) for image in IMAGES]
        concurrent = run_in_threads(
            [lambda image=image: summary(orlimo.pyramid(image, base=base)) for image in IMAGES])
        for s, c in zip(sequential, concurrent):
            assert_same_summary(s, c)


def test_two_watersheds_at_once_equal_sequential_ones():
    sequential = [orlimo.watershed(image) for image in IMAGES]
    concurrent = run_in_threads([lambda image=image: orlimo.watershed(image) for image in IMAGES])
    for s, c in zip(sequential, concurrent):
        assert s.basin_count == c.basin_count
        assert np.array_equal(s.image, c.image) and np.array_equal(s.labels, c.labels)


def test_one_pyramid_rendered_from_two_threads_keeps_each_render_whole():
    p = orlimo.pyramid(IMAGES[0])
    expected_levels = [p.level_image(k) for k in range(p.level_count)]
    expected_cut = p.cut(8.0)

    def levels():
        return [p.level_image(k) for k in range(p.level_count) for _ in range(3)]

    def cuts():
        return [p.cut(8.0) for _ in range(3 * p.level_count)]

    got_levels, got_cuts = run_in_threads([levels, cuts])
    for i, image in enumerate(got_levels):
        assert np.array_equal(image, expected_levels[i // 3])
    for image, labels, count in got_cuts:
        assert np.array_equal(image, expected_cut[0]) and np.array_equal(labels, expected_cut[1])
        assert count == expected_cut[2]
