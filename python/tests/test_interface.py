"""The hash object as hashlib's behave: attributes, copy(), digest() in the
middle of an input, hashlib.file_digest, hmac, and the errors."""
import ast
import hashlib
import hmac
import inspect
import io
import os
import types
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
    (lambda: quenvar.new(b"", string=b""), "new()"),
    (lambda: quenvar.Hash(), "cannot create 'quenvar.Hash' instances"),
])
def test_wrong_arguments_raise_type_error(call, message):
    with pytest.raises(TypeError, match=message.replace("(", r"\(").replace(")", r"\)")):
        call()


# Each call as hashlib's constructors take it; all digest b"abc".
@pytest.mark.parametrize("call", [
    lambda: quenvar.new(b"abc"),
    lambda: quenvar.new(data=b"abc"),
    lambda: quenvar.new(string=b"abc"),
    lambda: quenvar.new(data=bytearray(b"abc"), string=None),
    lambda: quenvar.new(b"abc", usedforsecurity=False),
    lambda: quenvar.quenvar384(string=memoryview(b"abc"), usedforsecurity=True),
    lambda: quenvar.quenvar384(**{"data": b"abc", "usedforsecurity": 0}),
])
def test_constructors_take_hashlib_s_arguments(program, call):
    assert call().hexdigest().upper() == program([b"abc"])[0]


@pytest.mark.parametrize("call, error, message", [
    # data under both its names is refused, not one of them dropped.
    (lambda: quenvar.new(b"a", string=b"b"), TypeError, "new() takes 'data' or its older name 'string', not both"),
    (lambda: quenvar.quenvar384(data=b"", string=b""), TypeError, "quenvar384() takes 'data' or its older name"),
    (lambda: quenvar.new(b"a", data=b"a"), TypeError, "new() got multiple values for argument 'data'"),
    (lambda: quenvar.new(b"a", b"b"), TypeError, "new() takes at most 1 positional argument (2 given)"),
    (lambda: quenvar.new(b"a", usedforsecurity=True, size=3), TypeError,
     "new() got an unexpected keyword argument 'size'"),
    # Errors of the input name the argument as the call gave it.
    (lambda: quenvar.new(3), TypeError, "new() argument 'data': a bytes-like object is required, not 'int'"),
    (lambda: quenvar.new(data="abc"), TypeError, "new() argument 'data': Strings must be encoded before hashing"),
    (lambda: quenvar.quenvar384(string=[1]), TypeError, "quenvar384() argument 'string': a bytes-like object"),
    (lambda: quenvar.new().update(None), TypeError, "update() argument 'data': a bytes-like object"),
    (lambda: quenvar.new(memoryview(b"abcd")[::2]), BufferError, "new() argument 'data': the buffer of a 'memoryview'"),
    (lambda: quenvar.digest_many([b"a", b"b", 3.0]), TypeError, "digest_many() argument 'buffers', item 2: a bytes-like"),
])
def test_wrong_arguments_are_named(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value).startswith(message)


def test_the_version_is_the_library_s():
    header = open(os.path.join(os.environ["QUENVAR_BUILD_DIR"], "include", "quenvar", "version.h")).read()
    version = header.split('QUENVAR_VERSION_STRING "')[1].split('"')[0]
    assert quenvar.__version__ == version


def test_decode_reads_every_form_the_program_writes(program, rng):
    messages = [b"abc", rng.randbytes(100)]
    digests = [bytes.fromhex(text) for text in program(messages)]
    for form in ["hex", "lower", "base64", "base85"]:
        for text, digest in zip(program(messages, form), digests):
            for given in [text, text.encode("ascii"), bytearray(text, "ascii"), memoryview(text.encode("ascii"))]:
                assert quenvar.decode(given) == digest, (form, given)


def test_decode_takes_the_zero_group_of_base85():
    # Four zero bytes in a row are one "z"; five "!" say the same.
    assert quenvar.decode("z" * 12) == bytes(48) == quenvar.decode(b"!!!!!" * 12)


@pytest.mark.parametrize("text", [
    "", "0" * 95, "0" * 97, "g" * 96, " " + "0" * 96, "0" * 96 + "\n", b"0" * 96 + b"\r",
    "=" * 64, "z" * 11, "\u00e9" * 96, "\ud800" * 96, bytes([0xC3, 0xA9]) * 48,
])
def test_decode_refuses_what_is_not_a_digest(text):
    with pytest.raises(ValueError, match="decode\\(\\) argument 'text' is not a digest"):
        quenvar.decode(text)


@pytest.mark.parametrize("text", [None, 96, ["0" * 96]])
def test_decode_takes_only_text_or_bytes(text):
    with pytest.raises(TypeError, match="a str or bytes-like object is required"):
        quenvar.decode(text)


def test_the_hash_type_cannot_be_subclassed():
    with pytest.raises(TypeError):
        type("Derived", (quenvar.Hash,), {})


def test_a_failed_update_changes_nothing(program):
    hash = quenvar.new(b"abc")
    for wrong in ("text", None, memoryview(b"abcdef")[::2]):
        with pytest.raises((TypeError, BufferError)):
            hash.update(wrong)
    assert hash.hexdigest().upper() == program([b"abc"])[0]


def canonical(signature):
    """A signature as ast writes it, whatever its spacing and quotes."""
    return ast.unparse(ast.parse(f"def {signature}: pass").body[0]).removeprefix("def ").removesuffix(":\n    pass")


def without_types(arguments):
    """A stub function's parameters as inspect.signature() shows them: the
    same names, kinds and defaults, no annotations."""
    for argument in [*arguments.posonlyargs, *arguments.args, *arguments.kwonlyargs,
                     arguments.vararg, arguments.kwarg]:
        if argument is not None:
            argument.annotation = None
    return ast.unparse(arguments)


def stub():
    """The package's stub beside the module, as the module's texts and
    signatures: {name: (docstring, signature)}, a class's members as
    "Hash.name" (those whose names start with "_" left out, as help() shows
    them apart)."""
    tree = ast.parse(open(os.path.join(os.path.dirname(quenvar.__file__), "__init__.pyi")).read())
    entries = {"": (ast.get_docstring(tree), None)}

    def add(prefix, node):
        if isinstance(node, ast.ClassDef):
            entries[prefix + node.name] = (ast.get_docstring(node), None)
            for member in node.body:
                if not getattr(member, "name", "_").startswith("_"):
                    add(node.name + ".", member)
        elif isinstance(node, ast.FunctionDef):
            is_property = any(getattr(d, "id", None) == "property" for d in node.decorator_list)
            signature = None if is_property else canonical(f"{node.name}({without_types(node.args)})")
            entries[prefix + node.name] = (ast.get_docstring(node), signature)

    for node in tree.body:
        add("", node)
    return entries


def module_entries():
    """The same for the module itself: the texts of help(), and each
    function's and method's signature as inspect.signature() finds it."""
    entries = {"": (quenvar.__doc__, None)}
    for prefix, owner in [("", quenvar), ("Hash.", quenvar.Hash), ("ListReader.", quenvar.ListReader)]:
        for name in dir(owner):
            if name.startswith("_"):
                continue
            value = getattr(owner, name)
            if isinstance(value, (type, property, types.GetSetDescriptorType)):
                entries[prefix + name] = (value.__doc__, None)
            else:
                try:
                    signature = inspect.signature(value)
                except ValueError:
                    pytest.fail(f"{prefix}{name} has no signature: its text must begin with one, "
                                f"'{name}(...)\\n--\\n\\n'")
                entries[prefix + name] = (value.__doc__, canonical(f"{name}{signature}"))
    return entries


def test_the_stub_beside_the_module_says_what_help_says():
    # The same names, the same texts, the same signatures: every function and
    # method has one that inspect.signature() reads, and help() shows.
    assert stub() == module_entries()
