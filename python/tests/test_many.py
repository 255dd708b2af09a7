"""digest_many: many inputs in one call, each digest the program's."""
import array
from concurrent.futures import ThreadPoolExecutor

import pytest

import quenvar


def test_each_digest_is_the_program_s(rng, program):
    # Empty and short inputs, inputs past the counter's wrap, more than one
    # group of the module's, from a generator.
    messages = [rng.randbytes(rng.choice([0, 1, 10, 63, 64, 257, 1000])) for _ in range(4100)]
    digests = quenvar.digest_many(m for m in messages)
    assert len(digests) == len(messages)
    sample = list(range(0, len(messages), 97)) + [len(messages) - 1]
    assert [digests[i].hex().upper() for i in sample] == program([messages[i] for i in sample])
    assert digests == [quenvar.new(m).digest() for m in messages]


def test_any_buffer_kind_and_no_input():
    data = b"abcdefgh"
    kinds = [data, bytearray(data), memoryview(data), array.array("B", data)]
    assert quenvar.digest_many(kinds) == [quenvar.new(data).digest()] * len(kinds)
    assert quenvar.digest_many([]) == []


@pytest.mark.parametrize("buffers, error, message", [
    ([b"a", "b"], TypeError, "Strings must be encoded before hashing"),
    ([b"a", 3], TypeError, "a bytes-like object is required, not 'int'"),
    ([memoryview(b"abcd")[::2]], BufferError, "not C-contiguous"),
    (5, TypeError, "not iterable"),
])
def test_a_wrong_buffer_raises_as_update_does(buffers, error, message):
    with pytest.raises(error, match=message):
        quenvar.digest_many(buffers)


def test_the_buffers_are_released_afterwards():
    # A bytearray held by the call cannot be resized meanwhile (BufferError);
    # afterwards it can.
    data = bytearray(b"x" * 10)
    quenvar.digest_many([data] * 3)
    data.extend(b"more")
    assert quenvar.digest_many([data]) == [quenvar.new(data).digest()]


def test_threads_digest_many_at_once(rng):
    # The interpreter lock is let go while each group is computed, so the
    # calls overlap; each still gives every digest of its own buffers.
    groups = [[rng.randbytes(rng.randrange(40)) for _ in range(5000)] for _ in range(4)]
    expected = [[quenvar.new(m).digest() for m in group] for group in groups]
    with ThreadPoolExecutor(4) as pool:
        assert list(pool.map(quenvar.digest_many, groups)) == expected
