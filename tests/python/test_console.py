"""The module prints nothing and leaves the process's standard output alone: a thread of
the caller's that writes to it while segmentations run loses no line, and the engine's own
lines do not appear (what they say is in the results)."""
import os
import threading
import time
import warnings

import numpy as np

import orlimo


def test_segmentations_print_nothing_and_lose_no_line_of_another_thread(capfd, tmp_path, photos):
    array, path = photos["astronaut"]
    stop = threading.Event()
    written = []

    def writer():
        while not stop.is_set():
            os.write(1, b"line\n")
            written.append(1)
            time.sleep(0.0005)

    thread = threading.Thread(target=writer)
    thread.start()
    try:
        # Segmentations of a small image are quick: go on until the other thread has written
        # a fair number of lines among them.
        rounds = 0
        while rounds < 10 or len(written) < 100:
            orlimo.segment_file(path, "watershed-pyramid", output=tmp_path / "o.png")
            orlimo.segment_file(path, "watershed", output=tmp_path / "w.png")
            orlimo.pyramid(array, base="watershed")
            orlimo.watershed(array)
            rounds += 1
    finally:
        stop.set()
        thread.join()
    out, err = capfd.readouterr()
    assert out == "line\n" * len(written)
    assert err == ""


def test_a_pyramid_stopped_at_the_level_limit_warns():
    # A row whose grey levels alternate around a peak shrinks by one region a level, so it
    # reaches the 149-level limit (the engine prints "Out of Level" for it).
    row = np.array([100] + [106 if i % 2 else 94 for i in range(1, 200)], np.uint8)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        p = orlimo.pyramid(row[np.newaxis, :], threshold=10)
    limited = [w for w in caught if "level limit" in str(w.message)]
    assert p.level_limit_reached == bool(limited)
    assert p.level_limit_reached, f"{p.level_count} levels: the fixture no longer reaches the limit"
