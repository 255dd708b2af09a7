"""`cmake --install` of the component "python" puts the package quenvar (the
module, its stub, the marker of a typed package and the subpackage
quenvar.cluster) where the system's interpreter finds it under the prefix."""
import os
import subprocess
import sys
from pathlib import Path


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
