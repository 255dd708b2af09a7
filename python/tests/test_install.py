"""`cmake --install` of the component "python" puts the package quenvar (the
module, its stub, the marker of a typed package and the subpackage
quenvar.cluster) where the system's interpreter finds it under the prefix,
and where mypy finds its stub."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest


def test_the_installed_module_imports_from_the_prefix(tmp_path):
    # Just what the build tree's package holds.
    package = Path(os.environ["QUENVAR_BUILD_DIR"]) / "python" / "quenvar"
    prefix = tmp_path / "prefix"
    subprocess.run([os.environ["CMAKE_COMMAND"], "--install", os.environ["QUENVAR_BUILD_DIR"],
                    "--component", "python", "--prefix", str(prefix)],
                   check=True, capture_output=True)
    site = prefix / os.environ["QUENVAR_PYTHON_INSTALL_DIR"]
    assert [p.name for p in site.iterdir()] == ["quenvar"]
    installed = sorted(str(p.relative_to(site / "quenvar")) for p in (site / "quenvar").rglob("*"))
    built = sorted(str(p.relative_to(package)) for p in package.rglob("*") if "__pycache__" not in p.parts)
    assert installed == built and "cluster/__main__.py" in installed
    module = next(name for name in installed if name.startswith("__init__.") and name.endswith(".so"))
    assert {"__init__.pyi", "py.typed"} < set(installed)
    # Nothing else of the project is in this component.
    assert sorted(p.relative_to(prefix).parts[0] for p in prefix.iterdir()) == ["lib"]

    environment = dict(os.environ, PYTHONPATH=str(site))
    result = subprocess.run(
        [sys.executable, "-c", "import quenvar; print(quenvar.__file__); print(quenvar.new(b'abc').hexdigest())"],
        env=environment, check=True, capture_output=True, text=True)
    where, digest = result.stdout.split()
    assert where == str(site / "quenvar" / module)
    expected = subprocess.run([os.environ["QUENVAR_PROGRAM"], "--short", "--lower-case"], input=b"abc",
                              check=True, capture_output=True).stdout.decode().strip()
    assert digest == expected


# A program with one wrong line: mypy names that line when it reads the
# package's stub, and says instead that it found no stub (or an untyped
# package) when it does not.
USES_THE_PACKAGE = """\
import hashlib
import hmac

import quenvar

digest: bytes = quenvar.new(b"abc", usedforsecurity=False).digest()
text: str = quenvar.quenvar384(string=bytearray(b"abc")).hexdigest()
assert quenvar.decode(text) == digest and quenvar.__version__
assert quenvar.digest_many([b"a", memoryview(b"b")]) == [quenvar.new(b"a").copy().digest()]
# Where hashlib's hash objects go, as doc/python.md shows them.
with open(__file__, "rb") as f:
    of_file: str = hashlib.file_digest(f, quenvar.new).hexdigest()
mac: bytes = hmac.new(b"key", b"message", quenvar.new).digest()
wrong: int = quenvar.new().b85digest()
"""


@pytest.mark.skipif(shutil.which("mypy") is None, reason="mypy is not installed")
def test_mypy_finds_the_stub_of_the_installed_package(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run([os.environ["CMAKE_COMMAND"], "--install", os.environ["QUENVAR_BUILD_DIR"],
                    "--component", "python", "--prefix", str(prefix)],
                   check=True, capture_output=True)
    program = tmp_path / "uses_quenvar.py"
    program.write_text(USES_THE_PACKAGE)
    # mypy looks for installed packages on the interpreter's path, which
    # PYTHONPATH extends, as it would below /usr.
    environment = dict(os.environ, PYTHONPATH=str(prefix / os.environ["QUENVAR_PYTHON_INSTALL_DIR"]))
    result = subprocess.run(["mypy", "--no-error-summary", "--cache-dir", str(tmp_path / "cache"),
                             "--python-executable", sys.executable, program.name],
                            env=environment, cwd=tmp_path, capture_output=True, text=True)
    line = USES_THE_PACKAGE.splitlines().index('wrong: int = quenvar.new().b85digest()') + 1
    assert result.stdout.splitlines() == [
        f'{program.name}:{line}: error: Incompatible types in assignment '
        f'(expression has type "str", variable has type "int")  [assignment]']
