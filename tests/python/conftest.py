"""Shared fixtures: small photographs written as PNG, and the orlimo-segment binary run on
them, the reference every array and file of the module is compared with."""
import json
import os
import shutil
import subprocess

import numpy as np
import pytest
from PIL import Image
from skimage import data, transform

TOOL = os.environ.get("ORLIMO_SEGMENT", "")


def small(image, width, height):
    """A photograph resized with anti-aliasing to width x height, as uint8."""
    out = transform.resize(image, (height, width), anti_aliasing=True, preserve_range=True)
    return np.clip(np.rint(out), 0, 255).astype(np.uint8)


# Three colour photographs of different texture, a grey one and one with alpha, each small
# enough for a whole pyramid in a few milliseconds.
PHOTOS = {
    "astronaut": lambda: small(data.astronaut(), 64, 56),
    "coffee": lambda: small(data.coffee(), 72, 48),
    "rocket": lambda: small(data.rocket(), 60, 40),
    "camera-grey": lambda: small(data.camera(), 56, 56),
    "logo-rgba": lambda: small(data.logo(), 48, 48),
}


@pytest.fixture(scope="session")
def tool():
    if not TOOL or not os.access(TOOL, os.X_OK):
        pytest.fail("ORLIMO_SEGMENT must name the orlimo-segment binary (ctest sets it)")
    return TOOL


@pytest.fixture(scope="session")
def photos(tmp_path_factory):
    """name -> (array, PNG path)."""
    folder = tmp_path_factory.mktemp("photos")
    out = {}
    for name, make in PHOTOS.items():
        array = make()
        path = folder / f"{name}.png"
        Image.fromarray(array).save(path)
        out[name] = (array, str(path))
    return out


def read_png(path):
    return np.array(Image.open(path))


class ToolRun:
    """orlimo-segment on one file with the given options; its image, labels and record."""

    def __init__(self, tool, workdir, method, path, *options):
        self.image_path = os.path.join(workdir, "out.png")
        self.labels_path = os.path.join(workdir, "labels.png")
        args = [tool, "--json", "-q", "-o", self.image_path, "--labels", self.labels_path,
                *options, method, path]
        done = subprocess.run(args, capture_output=True, check=True)
        self.record = json.loads(done.stdout)
        self.image = read_png(self.image_path)
        self.labels = read_png(self.labels_path).astype(np.uint32)


@pytest.fixture
def run_tool(tool, tmp_path):
    count = [0]

    def run(method, path, *options):
        count[0] += 1
        workdir = tmp_path / f"run{count[0]}"
        workdir.mkdir()
        return ToolRun(tool, str(workdir), method, path, *options)

    return run
