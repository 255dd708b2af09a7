"""The wheel of the Python package quenvar, built by the project's own CMake
build (pyproject.toml names this backend): the extension is compiled for the
interpreter that runs the build, and `cmake --install --component python`
lays the package out (the module, its stub, py.typed, quenvar.cluster)
exactly as the .deb and a plain install have it. No source or file of the
package is listed here.

Needs CMake, a C++20 compiler and pybind11 (Debian: cmake, g++,
pybind11-dev, python3-dev); Ninja is used where it is installed."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE_DIR = Path(__file__).resolve().parent


def project_version():
    """The version that the top CMakeLists.txt gives the project."""
    text = (SOURCE_DIR / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"^project\(Quenvar VERSION ([0-9.]+)", text, re.MULTILINE)
    if match is None:
        sys.exit("setup.py: no 'project(Quenvar VERSION ...)' in CMakeLists.txt")
    return match.group(1)


def configured_interpreter(build_dir):
    """The interpreter a CMake build folder was configured for, or None."""
    try:
        cache = (build_dir / "CMakeCache.txt").read_text(encoding="utf-8")
    except FileNotFoundError:
        return None
    match = re.search(r"^Python3_EXECUTABLE:[A-Z]*=(.*)$", cache, re.MULTILINE)
    return match.group(1) if match else None


class CMakeBuild(build_ext):
    """Builds the module alone (no program, tests, tools or benchmarks) in a
    CMake folder below build_temp, kept for the next build with the same
    interpreter, and installs the component python into the wheel's tree."""

    def build_extension(self, extension):
        cmake = shutil.which("cmake")
        if cmake is None:
            sys.exit("setup.py: building quenvar needs CMake 3.25 or later (Debian: cmake)")
        build_dir = Path(self.build_temp).resolve() / "cmake"
        # A folder made for another interpreter would keep that one's
        # headers and module suffix.
        if configured_interpreter(build_dir) not in (None, sys.executable):
            shutil.rmtree(build_dir)
        generator = ["-G", "Ninja"] if shutil.which("ninja") and "CMAKE_GENERATOR" not in os.environ else []
        self.spawn([cmake, "-S", str(SOURCE_DIR), "-B", str(build_dir), *generator,
                    "-DCMAKE_BUILD_TYPE=Release",
                    f"-DPython3_EXECUTABLE={sys.executable}",
                    "-DQUENVAR_BUILD_PYTHON=ON",
                    "-DQUENVAR_BUILD_TESTS=OFF",
                    "-DQUENVAR_BUILD_TOOLS=OFF",
                    "-DQUENVAR_BUILD_BENCHMARKS=OFF",
                    # The package's folder, relative to the install prefix:
                    # the prefix is the wheel's tree itself.
                    "-DQUENVAR_PYTHON_INSTALL_DIR=."])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        self.spawn([cmake, "--build", str(build_dir), "--target", "quenvar_python", "--parallel", jobs])
        # The extension's full path is build_lib/quenvar/__init__.<suffix>.
        # What an earlier build left there goes first: the wheel holds the
        # component as it is now, not a file that it has dropped since.
        package_root = Path(self.get_ext_fullpath(extension.name)).resolve().parents[1]
        shutil.rmtree(package_root / "quenvar", ignore_errors=True)
        self.spawn([cmake, "--install", str(build_dir), "--component", "python", "--prefix", str(package_root)])
        if not Path(self.get_ext_fullpath(extension.name)).is_file():
            sys.exit(f"setup.py: the CMake build made no {self.get_ext_fullpath(extension.name)}")


# setuptools' own record of the package (quenvar.egg-info) beside its build
# folders, out of the sources.
EGG_BASE = SOURCE_DIR / "build"
EGG_BASE.mkdir(exist_ok=True)

setup(
    version=project_version(),
    # The files of the package come from the CMake build, not from a search
    # of this tree; the package is the extension, quenvar/__init__.<suffix>.
    packages=[],
    ext_modules=[Extension("quenvar.__init__", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"egg_info": {"egg_base": str(EGG_BASE)}},
)
