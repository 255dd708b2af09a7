"""What the module's tests share: the program as the source of expected
digests, the self-test's stored table, and a seeded random generator.

CTest sets QUENVAR_PROGRAM and QUENVAR_SELF_TEST_TABLE to the built
programs, and PYTHONPATH to the folder that holds the module."""
import os
import random
import subprocess

import pytest

# The program's option for each text form; hex is its default.
FORMS = {
    "hex": [],
    "lower": ["--lower-case"],
    "base64": ["--base64"],
    "base85": ["--base85"],
}


def program_digests(tmp_path, messages, form="hex"):
    """The program's digest text of each message, in order: one run over
    files that hold the messages."""
    names = []
    for i, message in enumerate(messages):
        path = tmp_path / f"message-{i}"
        path.write_bytes(message)
        names.append(str(path))
    result = subprocess.run(
        [os.environ["QUENVAR_PROGRAM"], "--short", *FORMS[form], "--", *names],
        check=True, capture_output=True)
    lines = result.stdout.decode("ascii").splitlines()
    assert len(lines) == len(messages), result.stderr
    return lines


@pytest.fixture
def program(tmp_path):
    """program(messages, form="hex") -> the program's digest texts."""
    return lambda messages, form="hex": program_digests(tmp_path, messages, form)


# Random input is new on every run; the header shows the seed, and
# QUENVAR_TEST_SEED=N repeats a run.
SEED = int(os.environ.get("QUENVAR_TEST_SEED") or random.SystemRandom().randrange(1 << 32))


@pytest.fixture
def rng():
    return random.Random(SEED)


def pytest_report_header(config):
    return f"QUENVAR_TEST_SEED={SEED}"
