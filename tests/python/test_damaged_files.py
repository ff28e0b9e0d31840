"""Damaged files are refused on every run, by the tool and by segment_file, even right after
a good image: their output was once built from memory the decoder never wrote, often the
previous image's pixels. Each file is tried 200 times (ctest runs this with many libvips
threads, which made the fault show most)."""
import io
import os
import struct
import subprocess

import numpy as np
import pytest
from PIL import Image

import orlimo

RUNS = 200


def cut(data, kept):
    return data[:int(len(data) * kept)]


def jpeg(image, mode="RGB"):
    out = io.BytesIO()
    image.convert(mode).save(out, "JPEG", quality=90)
    return out.getvalue()


def strip_tiff(array, rows_per_strip=16):
    """Uncompressed RGB strips after a directory at the start, as scanners write them; returns
    the file and the offsets of the two strip count fields."""
    height, width, _ = array.shape
    strips = [array[y:y + rows_per_strip].tobytes() for y in range(0, height, rows_per_strip)]
    n = len(strips)
    entries = 10
    bits_at = 8 + 2 + entries * 12 + 4
    offsets_at = bits_at + 6
    counts_at = offsets_at + 4 * n
    data_at = counts_at + 4 * n
    starts = np.cumsum([0] + [len(s) for s in strips[:-1]]) + data_at
    table = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 3, bits_at), (259, 3, 1, 1),
             (262, 3, 1, 2), (273, 4, n, offsets_at), (277, 3, 1, 3), (278, 4, 1, rows_per_strip),
             (279, 4, n, counts_at), (284, 3, 1, 1)]
    out = bytearray(b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", entries))
    count_fields = []
    for tag, kind, count, value in table:
        if tag in (273, 279):
            count_fields.append(len(out) + 4)
        packed = struct.pack("<HH", value, 0) if kind == 3 and count == 1 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, count) + packed
    out += struct.pack("<I", 0) + struct.pack("<HHH", 8, 8, 8)
    out += b"".join(struct.pack("<I", int(s)) for s in starts)
    out += b"".join(struct.pack("<I", len(s)) for s in strips)
    return bytes(out + b"".join(strips)), count_fields


def refused_by_pillow(data):
    try:
        Image.open(io.BytesIO(data)).load()
    except Exception:
        return True
    return False


@pytest.fixture(scope="module")
def damaged(tmp_path_factory, photos):
    """name -> path of each damaged file, and the path of a solid red photograph."""
    folder = tmp_path_factory.mktemp("damaged")
    array = np.array(Image.fromarray(photos["astronaut"][0]).resize((240, 210)))
    picture = Image.fromarray(array)
    files = {
        "baseline JPEG cut in its scan data": cut(jpeg(picture), 0.995),
        "baseline JPEG cut in the middle": cut(jpeg(picture), 0.5),
        "CMYK JPEG cut": cut(jpeg(picture, "CMYK"), 0.995),
    }
    tiff, count_fields = strip_tiff(array)
    files["strip TIFF cut inside its strips"] = cut(tiff, 0.99)
    edited = bytearray(tiff)
    for at in count_fields:
        edited[at:at + 4] = struct.pack("<I", 7)  # 14 strips, the counts say 7
    files["TIFF whose strip count field was edited"] = bytes(edited)
    out = io.BytesIO()
    picture.save(out, "WEBP", lossless=True)
    webp = out.getvalue()
    # A flipped bit often still decodes, to other pixels: take the first that cannot.
    for at in range(len(webp) // 2, len(webp), 97):
        flipped = bytearray(webp)
        flipped[at] ^= 0x10
        if refused_by_pillow(bytes(flipped)):
            files["lossless WebP with a flipped bit"] = bytes(flipped)
            break
    assert len(files) == 6
    paths = {}
    for index, (name, data) in enumerate(files.items()):
        path = folder / f"damaged{index}{'.jpg' if index < 3 else '.tif' if index < 5 else '.webp'}"
        path.write_bytes(data)
        paths[name] = path
    red = folder / "red.jpg"
    Image.new("RGB", (64, 48), (255, 0, 0)).save(red, quality=95)
    return paths, red


NAMES = ["baseline JPEG cut in its scan data", "baseline JPEG cut in the middle", "CMYK JPEG cut",
         "strip TIFF cut inside its strips", "TIFF whose strip count field was edited",
         "lossless WebP with a flipped bit"]


@pytest.mark.parametrize("name", NAMES)
def test_the_tool_refuses_a_damaged_file_after_a_good_one_every_time(tool, tmp_path, damaged, name):
    paths, red = damaged
    path = paths[name]
    out = tmp_path / "out"
    out.mkdir()
    statuses, errors = [], set()
    for _ in range(RUNS):
        run = subprocess.run([tool, "-q", "watershed", "-o", f"{out}/", str(red), str(path)],
                             capture_output=True, text=True)
        statuses.append(run.returncode)
        errors.add(run.stderr)
    assert statuses == [2] * RUNS
    assert len(errors) == 1 and "not a readable" in errors.pop()
    assert sorted(p.name for p in out.iterdir()) == ["red.png"]


@pytest.mark.parametrize("name", NAMES)
def test_segment_file_refuses_a_damaged_file_after_a_good_one_every_time(tmp_path, damaged, name):
    paths, red = damaged
    messages = set()
    for _ in range(RUNS):
        orlimo.segment_file(red, "watershed", output=tmp_path / "red.png")
        with pytest.raises(OSError) as raised:
            orlimo.segment_file(paths[name], "watershed", output=tmp_path / "damaged.png")
        messages.add(str(raised.value))
    assert len(messages) == 1 and "not a readable" in messages.pop()
    assert not os.path.exists(tmp_path / "damaged.png")
