"""examples/python/sums.py writes and checks lists as the program does."""
import os
import subprocess
import sys

import pytest


def run(command, cwd):
    result = subprocess.run(command, cwd=cwd, capture_output=True)
    return result.returncode, result.stdout


@pytest.fixture
def files(tmp_path):
    names = [b"a.txt", b"with  two blanks", b"caf\xe9-not-utf8", b"empty"]
    for i, name in enumerate(names):
        content = b"" if name == b"empty" else (b"line %d\n" % i) * (1 + 5000 * i)
        (tmp_path / os.fsdecode(name)).write_bytes(content)
    return [os.fsdecode(name) for name in names]


def test_digest_lines_are_the_program_s(tmp_path, files):
    program = run([os.environ["QUENVAR_PROGRAM"], *files], tmp_path)
    example = run([sys.executable, os.environ["QUENVAR_SUMS_EXAMPLE"], *files], tmp_path)
    assert program[0] == 0 and example == program


def test_check_reports_as_the_program(tmp_path, files):
    # A list in every text form, then one file changed and one gone.
    program = os.environ["QUENVAR_PROGRAM"]
    lines = b""
    for form, name in zip(["--lower-case", "--base64", "--base85", "--lower-case"], files):
        lines += run([program, form, name], tmp_path)[1]
    lines += b"not a digest line\n"
    (tmp_path / "sums").write_bytes(lines.replace(b"\n", b"\r\n", 1))
    (tmp_path / files[0]).write_bytes(b"changed")
    (tmp_path / files[2]).unlink()

    expected = run([program, "--check", "sums"], tmp_path)
    assert expected[0] == 1 and expected[1].count(b"FAILED") == 2
    assert run([sys.executable, os.environ["QUENVAR_SUMS_EXAMPLE"], "--check", "sums"], tmp_path) == expected
