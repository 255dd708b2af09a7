"""The module's digests against the self-test's stored answers and the
program's output."""
import os
import subprocess

import pytest

import quenvar


def self_test_vectors():
    """(repeat count, text, digest) of each known input of the self-test,
    read from the table that the program itself checks against."""
    lines = subprocess.run([os.environ["QUENVAR_SELF_TEST_TABLE"]], check=True,
                           capture_output=True, text=True).stdout.splitlines()
    vectors = []
    for line in lines:
        repeat, text, digest = line.split(" ")
        vectors.append((int(repeat), bytes.fromhex(text), bytes.fromhex(digest)))
    assert len(vectors) == 12
    return vectors


# The short ones: at most a few MiB in all (the table's 1 GiB input is the
# self-test's own business).
SHORT_VECTORS = [v for v in self_test_vectors() if v[0] * len(v[1]) <= 1 << 20]


def test_the_short_vectors_are_most_of_the_table():
    assert len(SHORT_VECTORS) == 11


@pytest.mark.parametrize("repeat, text, expected", SHORT_VECTORS,
                         ids=[f"{r}x{t[:12]!r}" for r, t, _ in SHORT_VECTORS])
def test_known_answers(repeat, text, expected):
    # Fed as the self-test feeds it, one update per repetition, and at once.
    hash = quenvar.new()
    for _ in range(repeat):
        hash.update(text)
    assert hash.digest() == expected
    assert quenvar.new(text * repeat).digest() == expected
    assert quenvar.quenvar384(text * repeat).digest() == expected


# Lengths around the engine's 64- and 256-step runs and the size from which
# update runs without the interpreter lock, then a few long inputs.
LENGTHS = [0, 1, 63, 64, 65, 255, 256, 257, 4095, 4096, 4097, 65536 + 17, 1_000_003]


def random_pieces(rng, data):
    """data cut at random places: pieces of 0 bytes to a few KiB, and now
    and then a long one."""
    pieces, at = [], 0
    while at < len(data):
        size = rng.choice([0, 1, rng.randrange(1, 64), rng.randrange(1, 9000), rng.randrange(1, 300_000)])
        pieces.append(data[at:at + size])
        at += size
    return pieces


def digests_in_pieces(rng, messages, text_form):
    texts = []
    for message in messages:
        hash = quenvar.new()
        for piece in random_pieces(rng, message):
            hash.update(piece)
        texts.append(text_form(hash))
    return texts


@pytest.mark.parametrize("form, text_form", [
    ("hex", lambda h: h.hexdigest().upper()),
    ("lower", lambda h: h.hexdigest()),
    ("base64", lambda h: h.b64digest()),
    ("base85", lambda h: h.b85digest()),
])
def test_random_data_in_random_pieces_as_the_program(rng, program, form, text_form):
    messages = [rng.randbytes(n) for n in LENGTHS]
    assert digests_in_pieces(rng, messages, text_form) == program(messages, form)

