#!/usr/bin/python3
"""Writes scikit-image's colour photographs, resized with anti-aliasing, as binary PPM
(or PNG with --png) files NAME-WIDTHxHEIGHT.ppm in a folder.

    make_photos.py OUT_DIR SIZE [SIZE ...]      SIZE: 1024 (square) or 4000x3000
    make_photos.py --names astronaut,coffee OUT_DIR 512
"""
import argparse
import os
import sys

import numpy as np
from skimage import data, transform

# Colour photographs that ship with python3-skimage.
PHOTOS = ["astronaut", "coffee", "chelsea", "retina", "rocket", "immunohistochemistry",
          "hubble_deep_field", "colorwheel"]


def load(name):
    image = getattr(data, name)()
    if image.ndim == 2:
        image = np.stack([image] * 3, axis=-1)
    return image[..., :3]


def resized(image, width, height):
    out = transform.resize(image, (height, width), anti_aliasing=True, preserve_range=True)
    return np.clip(np.rint(out), 0, 255).astype(np.uint8)


def write_ppm(path, rgb):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (rgb.shape[1], rgb.shape[0]))
        f.write(np.ascontiguousarray(rgb).tobytes())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--names", default=",".join(PHOTOS[:4]))
    parser.add_argument("--png", action="store_true")
    parser.add_argument("out_dir")
    parser.add_argument("sizes", nargs="+")
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    for name in args.names.split(","):
        image = load(name)
        for size in args.sizes:
            width, _, height = size.partition("x")
            width = int(width)
            height = int(height) if height else width
            stem = os.path.join(args.out_dir, "%s-%dx%d" % (name, width, height))
            rgb = resized(image, width, height)
            if args.png:
                from skimage import io
                io.imsave(stem + ".png", rgb, check_contrast=False)
            else:
                write_ppm(stem + ".ppm", rgb)
            print(stem, file=sys.stderr)


if __name__ == "__main__":
    main()
