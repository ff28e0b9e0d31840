"""The orlimo package built by the project's own CMake files: only the _orlimo target is
built, and the version is read from project(Orlimo VERSION ...), its one source."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
VERSION = re.search(r"project\(Orlimo VERSION ([0-9.]+)",
                    (ROOT / "CMakeLists.txt").read_text()).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build),
                        "-DCMAKE_BUILD_TYPE=Release", "-DORLIMO_BUILD_GUI=OFF",
                        "-DORLIMO_BUILD_BENCH=OFF", f"-DPython3_EXECUTABLE={sys.executable}"],
                       check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        subprocess.run(["cmake", "--build", str(build), "--target", "_orlimo", "-j", jobs],
                       check=True)
        built = next((build / "python" / "orlimo").glob("_orlimo*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(built, target)


setup(
    version=VERSION,
    packages=["orlimo"],
    package_dir={"": "python"},
    package_data={"orlimo": ["*.pyi", "py.typed"]},
    ext_modules=[CMakeExtension("orlimo._orlimo")],
    cmdclass={"build_ext": CMakeBuild},
)
