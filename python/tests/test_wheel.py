"""The package as a Python user gets it. From a fresh copy of the sources,
Debian's build tools make the source distribution, which holds all that the
wheel is built from, and the wheel (python3 -m build, pip wheel); the wheel
is installed into a new virtual environment of Debian's interpreter and used
from there, outside the tree. No package index is asked: the build tools are
the system's, which the environment sees."""
import importlib.util
import os
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import zipfile
from pathlib import Path

import pytest

pytest.importorskip("build", reason="python3 -m build is not installed (Debian: python3-build)")


def fresh_copy(destination):
    """The sources without the build folders and the repository's own files."""
    source = Path(os.environ["QUENVAR_SOURCE_DIR"])

    def left_out(folder, names):
        if Path(folder) == source:
            return [name for name in names if name in ("build", ".git")]
        return [name for name in names if name == "__pycache__"]

    shutil.copytree(source, destination, ignore=left_out)
    return destination


def run(command, cwd, environment):
    result = subprocess.run(command, cwd=cwd, env=environment, capture_output=True, text=True)
    assert result.returncode == 0, f"{command}:\n{result.stdout}\n{result.stderr}"
    return result.stdout


def package_files(names):
    """The files of the package quenvar among a wheel's or a folder's names."""
    return sorted(name for name in names if name.startswith("quenvar/") and not name.endswith("/"))


CHECK = """\
import importlib.metadata, sys
import quenvar
print(quenvar.__file__)
print(quenvar.new(b"abc").hexdigest())
print(importlib.metadata.version("quenvar"))
print(quenvar.__version__)
try:
    import quenvar.cluster
    print(quenvar.cluster.__file__)
except ImportError as missing:
    print(missing)
"""


def test_a_wheel_from_fresh_sources_installs_and_works_in_a_virtual_environment(tmp_path):
    sources = fresh_copy(tmp_path / "sources")
    # Nothing of the build tree's module may leak in.
    environment = {name: value for name, value in os.environ.items() if name != "PYTHONPATH"}
    venv = tmp_path / "venv"
    run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], tmp_path, environment)
    python = str(venv / "bin" / "python")

    # The source distribution holds the whole tree that the wheel is built
    # from, so that a wheel builds from it too (python3 -m build makes both).
    run([python, "-m", "build", "--sdist", "--no-isolation", "--outdir", str(tmp_path / "sdist")],
        sources, environment)
    [sdist] = (tmp_path / "sdist").glob("*.tar.gz")
    with tarfile.open(sdist) as archive:
        in_sdist = {Path(*Path(member.name).parts[1:]).as_posix() for member in archive if member.isfile()}
    in_sources = {path.relative_to(sources).as_posix() for path in sources.rglob("*")
                  if path.is_file() and path.relative_to(sources).parts[0] != "build"}
    assert in_sources <= in_sdist and not any(name.startswith("build/") for name in in_sdist)

    run([python, "-m", "build", "--wheel", "--no-isolation", "--outdir", str(tmp_path / "dist")],
        sources, environment)
    [wheel] = (tmp_path / "dist").glob("*.whl")
    version = os.environ["QUENVAR_VERSION"]
    assert wheel.name.startswith(f"quenvar-{version}-")
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        metadata = archive.read(f"quenvar-{version}.dist-info/METADATA").decode()
    # Just what the CMake build lays out as the package: the module, its
    # stub, py.typed and quenvar.cluster.
    built = Path(os.environ["QUENVAR_BUILD_DIR"]) / "python"
    in_build_tree = [str(p.relative_to(built)) for p in (built / "quenvar").rglob("*")
                     if p.is_file() and "__pycache__" not in p.parts]
    assert package_files(names) == package_files(in_build_tree)
    assert {"quenvar/__init__.pyi", "quenvar/py.typed", "quenvar/cluster/__main__.py",
            "quenvar/__init__" + sysconfig.get_config_var("EXT_SUFFIX")} < set(names)
    assert f"\nVersion: {version}\n" in metadata

    # pip builds the same wheel, reusing the CMake folder of the first build.
    run([python, "-m", "pip", "wheel", "--no-build-isolation", "--no-index", "--no-deps",
         "--wheel-dir", str(tmp_path / "pip-dist"), str(sources)], tmp_path, environment)
    [pip_wheel] = (tmp_path / "pip-dist").glob("*.whl")
    with zipfile.ZipFile(pip_wheel) as archive:
        assert sorted(archive.namelist()) == sorted(names)

    run([python, "-m", "pip", "install", "--no-index", str(wheel)], tmp_path, environment)
    outside = tmp_path / "elsewhere"
    outside.mkdir()
    where, digest, metadata_version, module_version, cluster = run(
        [python, "-c", CHECK], outside, environment).splitlines()

    site = Path(run([python, "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"],
                    outside, environment).strip())
    assert Path(where).resolve().parent == site.resolve() / "quenvar"
    expected = subprocess.run([os.environ["QUENVAR_PROGRAM"], "--short", "--lower-case"], input=b"abc",
                              check=True, capture_output=True).stdout.decode().strip()
    assert digest == expected
    assert metadata_version == module_version == version
    if importlib.util.find_spec("distributed") is not None:
        assert Path(cluster).resolve() == site.resolve() / "quenvar" / "cluster" / "__init__.py"
    else:
        assert "quenvar.cluster needs Dask's distributed" in cluster
