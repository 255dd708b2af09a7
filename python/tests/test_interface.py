"""The hash object as hashlib's behave: attributes, copy(), digest() in the
middle of an input, hashlib.file_digest, hmac, and the errors."""
import ast
import hashlib
import hmac
import io
import os
import warnings

import pytest

import quenvar


def test_attributes():
    hash = quenvar.new()
    assert (hash.name, hash.digest_size, hash.block_size) == ("quenvar384", 48, 64)
    assert len(hash.digest()) == 48
    assert len(hash.hexdigest()) == 96 and hash.hexdigest() == hash.hexdigest().lower()
    assert repr(hash).startswith("<quenvar384 quenvar.Hash object @ 0x")


def test_copy_is_independent(program):
    hash = quenvar.new(b"abc")
    copy = hash.copy()
    copy.update(b"def")
    hash.update(b"xyz")
    assert [hash.hexdigest().upper(), copy.hexdigest().upper()] == program([b"abcxyz", b"abcdef"])


def test_digest_leaves_the_object_open(program):
    hash = quenvar.new(b"abc")
    first = hash.digest()
    assert hash.digest() == first
    hash.update(b"def")
    assert [first.hex().upper(), hash.hexdigest().upper()] == program([b"abc", b"abcdef"])


def test_file_digest_of_a_file_and_of_bytes_io(rng, program, tmp_path):
    # More than file_digest's 256 KiB buffer, so that it reads several times.
    data = rng.randbytes(3 * 262144 + 1001)
    path = tmp_path / "data"
    path.write_bytes(data)
    with open(path, "rb") as f:
        from_file = hashlib.file_digest(f, quenvar.new)
    from_memory = hashlib.file_digest(io.BytesIO(data), quenvar.quenvar384)
    assert from_file.name == "quenvar384"
    assert [from_file.hexdigest().upper(), from_memory.hexdigest().upper()] == program([data, data])


def test_hmac_with_the_constructor_pads_the_key_to_the_block_size(program):
    # HMAC written out: H((K ^ opad) + H((K ^ ipad) + message)), with the key
    # padded to block_size bytes; the program gives both digests.
    key, message = b"key", b"message"
    padded = key.ljust(64, b"\0")
    inner_key = bytes(b ^ 0x36 for b in padded)
    outer_key = bytes(b ^ 0x5C for b in padded)
    inner = bytes.fromhex(program([inner_key + message])[0])
    expected = program([outer_key + inner])[0]
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # hmac warns of a block_size below 16
        mac = hmac.new(key, message, quenvar.new)
    assert mac.hexdigest().upper() == expected


@pytest.mark.parametrize("call, message", [
    (lambda: quenvar.new("abc"), "Strings must be encoded before hashing"),
    (lambda: quenvar.new().update("abc"), "Strings must be encoded before hashing"),
    (lambda: quenvar.new(None), "a bytes-like object is required, not 'NoneType'"),
    (lambda: quenvar.new().update(3), "a bytes-like object is required, not 'int'"),
    (lambda: quenvar.new().update([1, 2]), "a bytes-like object is required, not 'list'"),
    (lambda: quenvar.quenvar384(1.5), "a bytes-like object is required, not 'float'"),
    (lambda: quenvar.new().update(), "update()"),
    (lambda: quenvar.new().update(data=b"x"), "update()"),
    (lambda: quenvar.new(b"", b""), "new()"),
    (lambda: quenvar.new(string=b""), "new()"),
    (lambda: quenvar.Hash(), "No constructor defined"),
])
def test_wrong_arguments_raise_type_error(call, message):
    with pytest.raises(TypeError, match=message.replace("(", r"\(").replace(")", r"\)")):
        call()


def test_the_hash_type_cannot_be_subclassed():
    with pytest.raises(TypeError):
        type("Derived", (quenvar.Hash,), {})


def test_a_failed_update_changes_nothing(program):
    hash = quenvar.new(b"abc")
    for wrong in ("text", None, memoryview(b"abcdef")[::2]):
        with pytest.raises((TypeError, BufferError)):
            hash.update(wrong)
    assert hash.hexdigest().upper() == program([b"abc"])[0]


def stub_names():
    """The public names of quenvar.pyi: module level and those of Hash."""
    stub = ast.parse(open(os.path.join(os.path.dirname(quenvar.__file__), "quenvar.pyi")).read())
    top = {node.name for node in stub.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    hash_class = next(node for node in stub.body if isinstance(node, ast.ClassDef) and node.name == "Hash")
    members = {node.name for node in hash_class.body if isinstance(node, ast.FunctionDef)}
    return top, members


def test_the_stub_beside_the_module_names_what_the_module_has():
    top, members = stub_names()
    assert top == {name for name in dir(quenvar) if not name.startswith("_")}
    assert members == {name for name in dir(quenvar.Hash) if not name.startswith("_")}
