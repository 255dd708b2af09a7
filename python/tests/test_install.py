"""`cmake --install` of the component "python" puts the module and its stub
where the system's interpreter finds them under the prefix."""
import os
import subprocess
import sys


def test_the_installed_module_imports_from_the_prefix(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run([os.environ["CMAKE_COMMAND"], "--install", os.environ["QUENVAR_BUILD_DIR"],
                    "--component", "python", "--prefix", str(prefix)],
                   check=True, capture_output=True)
    site = prefix / os.environ["QUENVAR_PYTHON_INSTALL_DIR"]
    installed = sorted(p.name for p in site.iterdir())
    assert len(installed) == 2 and installed[1] == "quenvar.pyi"
    assert installed[0].startswith("quenvar.") and installed[0].endswith(".so")
    # Nothing else of the project is in this component.
    assert sorted(p.relative_to(prefix).parts[0] for p in prefix.iterdir()) == ["lib"]

    environment = dict(os.environ, PYTHONPATH=str(site))
    result = subprocess.run(
        [sys.executable, "-c", "import quenvar; print(quenvar.__file__); print(quenvar.new(b'abc').hexdigest())"],
        env=environment, check=True, capture_output=True, text=True)
    where, digest = result.stdout.split()
    assert where == str(site / installed[0])
    expected = subprocess.run([os.environ["QUENVAR_PROGRAM"], "--short", "--lower-case"], input=b"abc",
                              check=True, capture_output=True).stdout.decode().strip()
    assert digest == expected
