#!/usr/bin/env bash
# pip_install_check.sh SOURCE_DIR PYTHON: `pip install --no-build-isolation .` of a copy of the
# sources (tracked and new files, not build folders) into a new venv that sees the system's
# packages, with no package index; the installed module must then segment and pickle an
# image and give the version of project().
set -euo pipefail
src=$1 python=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
git -C "$src" ls-files -z --cached --others --exclude-standard |
  (cd "$src" && tar --null --files-from=- -cf -) | tar -xf - -C "$work/src"
"$python" -m venv --system-site-packages "$work/venv"
unset PYTHONPATH
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2} \
  "$work/venv/bin/pip" install -q --no-build-isolation --no-index "$work/src"
version=$(sed -nE 's/^project\(Orlimo VERSION ([0-9.]+).*/\1/p' "$src/CMakeLists.txt")
cd "$work"
"$work/venv/bin/python" - "$work/venv" "$version" <<'PY'
import pickle, sys
import numpy as np
import orlimo
venv, version = sys.argv[1:]
assert orlimo.__file__.startswith(venv), orlimo.__file__
assert orlimo._orlimo.__file__.startswith(venv), orlimo._orlimo.__file__
assert orlimo.__version__ == version, (orlimo.__version__, version)
image = np.zeros((24, 30, 3), np.uint8)
image[6:, 10:] = (200, 40, 90)
p = orlimo.pyramid(image, base="watershed")
q = pickle.loads(pickle.dumps(p))
assert np.array_equal(p.level_image(-1), q.level_image(-1))
assert orlimo.watershed(image).basin_count >= 1
assert callable(orlimo.distributed.segment_files)
PY
echo "pip install: 1 passed, 0 failed"
