"""Every kind of object with the buffer protocol gives the digest of its
bytes in memory; a layout that is not one range of bytes is refused."""
import array
import mmap

import pytest

import quenvar

try:
    import numpy
except ImportError:
    numpy = None

DATA = bytes(range(256)) * 20 + b"tail"  # past the size that releases the interpreter lock


# NumPy's cases are skipped, not left out, where NumPy is not installed.
NUMPY = pytest.mark.skipif(numpy is None, reason="NumPy is not installed")

# Each makes an object whose bytes are those given (whose length is a
# multiple of 16, for the 2-D array of 8-byte items).
KINDS = [
    pytest.param(bytes, id="bytes"),
    pytest.param(bytearray, id="bytearray"),
    pytest.param(memoryview, id="memoryview"),
    pytest.param(lambda d: memoryview(b"xx" + d + b"yy")[2:-2], id="memoryview slice"),
    pytest.param(lambda d: memoryview(d).cast("i"), id="memoryview cast to int32"),
    pytest.param(lambda d: array.array("B", d), id="array of bytes"),
    pytest.param(lambda d: array.array("i", d), id="array of int32"),
    pytest.param(lambda d: numpy.frombuffer(d, dtype=numpy.uint8).copy(), id="numpy uint8", marks=NUMPY),
    pytest.param(lambda d: numpy.frombuffer(d, dtype=numpy.int32).copy(), id="numpy int32", marks=NUMPY),
    pytest.param(lambda d: numpy.frombuffer(d, dtype=numpy.float64).reshape(2, -1).copy(),
                 id="numpy float64 2-D", marks=NUMPY),
    pytest.param(lambda d: numpy.frombuffer(d, dtype=numpy.uint8), id="numpy read-only view", marks=NUMPY),
]


@pytest.mark.parametrize("size", [0, 16, len(DATA) - len(DATA) % 16])
@pytest.mark.parametrize("make", KINDS)
def test_buffer_kinds_digest_their_bytes(program, make, size):
    data = DATA[:size]
    buffer = make(data)
    assert memoryview(buffer).nbytes == size
    by_update = quenvar.new()
    by_update.update(buffer)
    expected = program([data])[0]
    assert by_update.hexdigest().upper() == expected
    assert quenvar.new(buffer).hexdigest().upper() == expected


def test_mmap_of_a_file(program, tmp_path):
    path = tmp_path / "mapped"
    path.write_bytes(DATA)
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        whole = quenvar.new(mapped)
        sliced = quenvar.new(memoryview(mapped)[:100])
    assert [whole.hexdigest().upper(), sliced.hexdigest().upper()] == program([DATA, DATA[:100]])


def test_a_closed_mmap_is_refused(tmp_path):
    path = tmp_path / "mapped"
    path.write_bytes(DATA)
    with open(path, "rb") as f:
        mapped = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
    mapped.close()
    with pytest.raises(ValueError):
        quenvar.new(mapped)


@pytest.mark.parametrize("make", [
    pytest.param(lambda: memoryview(DATA)[::2], id="memoryview step 2"),
    pytest.param(lambda: numpy.arange(100, dtype=numpy.uint8)[::2], id="numpy step 2", marks=NUMPY),
    pytest.param(lambda: numpy.asfortranarray(numpy.ones((3, 4))), id="numpy Fortran order", marks=NUMPY),
    pytest.param(lambda: numpy.ones((3, 4)).T, id="numpy transposed", marks=NUMPY),
])
def test_a_buffer_that_is_not_contiguous_is_refused(make):
    with pytest.raises(BufferError, match="is not C-contiguous; hash a contiguous copy"):
        quenvar.new().update(make())


def test_the_buffer_is_released_after_the_update(program):
    # A view still held would make the bytearray refuse to grow.
    data = bytearray(DATA)
    hash = quenvar.new(data)
    data.extend(b"more")
    assert hash.hexdigest().upper() == program([DATA])[0]
